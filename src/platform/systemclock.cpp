#include "platform/systemclock.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fmt/format.h>

#include "platform/errors.h"
#include "platform/station.h"
#include "platform/systemactions.h"

namespace kv::sys {
namespace {

constexpr std::uint32_t SysTimeBit = 1u << CAP_SYS_TIME;  // in the first of the two words
static_assert(CAP_SYS_TIME < 32);

bool simulated() { return systemSimulated(); }

void moveStationClock(TDateTime local) {
    Clock& current = clock();
    if (auto* manual = dynamic_cast<ManualClock*>(&current)) {
        manual->setWallClock(local);
        return;
    }
    if (auto* offset = dynamic_cast<OffsetClock*>(&current)) {
        offset->set(local);
        return;
    }
    // First setting on this station: from now on its clock runs at an offset from the one
    // that was in force.
    static OffsetClock standIn(current);
    standIn.set(local);
    setClock(&standIn);
}

}  // namespace

bool enableClockPrivilege() {
    if (simulated()) return true;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return failErrno();
    if (data[0].effective & SysTimeBit) return true;
    if (!(data[0].permitted & SysTimeBit)) return fail(AccessDenied);
    data[0].effective |= SysTimeBit;
    if (::syscall(SYS_capset, &header, data) != 0) return failErrno();
    return true;
}

bool setLocalClock(TDateTime local) {
    const auto c = decodeDateTime(local);
    if (!c) return fail(InvalidParameter);
    if (simulated()) {
        const auto action = fmt::format("set clock {}.{:03}", formatDateTime(local), c->millisecond);
        if (!logSystemAction(action)) return false;
        moveStationClock(local);
        return true;
    }
    tm fields{};
    fields.tm_year = c->year - 1900;
    fields.tm_mon = c->month - 1;
    fields.tm_mday = c->day;
    fields.tm_hour = c->hour;
    fields.tm_min = c->minute;
    fields.tm_sec = c->second;
    fields.tm_isdst = -1;  // local time: the zone's rules decide summer time
    const time_t seconds = ::mktime(&fields);
    if (seconds == static_cast<time_t>(-1)) return fail(InvalidParameter);
    const timespec ts{seconds, static_cast<long>(c->millisecond) * 1'000'000};
    if (::clock_settime(CLOCK_REALTIME, &ts) != 0) return failErrno();
    return true;
}

}  // namespace kv::sys
