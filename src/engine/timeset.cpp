#include "engine/timeset.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "engine/alerts.h"
#include "engine/strings.h"
#include "engine/writesubsystem.h"
#include "foundation/exceptions.h"
#include "platform/errors.h"
#include "platform/systemclock.h"

namespace kv {

using namespace std::chrono_literals;

TThreadTimeSet* TimeSetThread = nullptr;

namespace {

// After a failed read the port gets a second; after a byte that makes no sense, a tenth.
constexpr auto ReadErrorPause = 1000ms;
constexpr auto BadBytePause = 100ms;

long long Milliseconds(TDateTime days) {
    return std::llround(days * SecondsPerDay * 1000.0);
}

int StopDescriptor() {
    return StopEvent ? StopEvent->descriptor() : -1;
}

}  // namespace

TDateTime NearestFullHour(int hour, TDateTime now) {
    const TDateTime today = std::floor(now) + hour / 24.0;
    TDateTime best = today;
    // Yesterday's and tomorrow's hour win only when strictly nearer.
    for (const TDateTime candidate : {today - 1, today + 1}) {
        if (std::fabs(candidate - now) < std::fabs(best - now)) best = candidate;
    }
    return best;
}

TThreadTimeSet::TThreadTimeSet(int port) : TThread("TimeSet", ThreadPriority::Normal) {
    Port = sys::SerialPort::open("COM" + std::to_string(port));
    if (!Port || !Port.configure()) {
        PostAlert(LoadStr(EStr::PortSettingsError) + sys::lastErrorText(), SevError);
        Port.close();
    } else {
        // Whatever the device sent before we listened is stale.
        Port.discardInput();
    }
    Start();
}

TThreadTimeSet::~TThreadTimeSet() {
    Terminate();
    WaitFor();
    Port.close();
}

void TThreadTimeSet::OnTerminate() {
    Port.interrupt();
}

bool TThreadTimeSet::SetClock(TDateTime time) {
    if (!sys::enableClockPrivilege()) PostAlert(LoadStr(EStr::ClockPrivilegeError), SevError);
    return sys::setLocalClock(time);
}

bool TThreadTimeSet::Pause(std::chrono::milliseconds wait) {
    Port.sleep(wait, StopDescriptor());
    return !Terminated() && !(StopEvent && StopEvent->IsSet());
}

void TThreadTimeSet::Execute() {
    if (!Port) {
        PostAlert(LoadStr(EStr::TimeThreadNotStarted), SevError);
        return;
    }
    using Kind = sys::SerialPort::ReadResult::Kind;
    while (!Terminated()) {
        std::uint8_t hour = 0;
        const auto r = Port.read(&hour, 1, Infinite, StopDescriptor());
        if (Terminated() || (StopEvent && StopEvent->IsSet())) return;
        switch (r.kind) {
            case Kind::Interrupted:
            case Kind::TimedOut: continue;
            case Kind::Failed:
                PostAlert(LoadStr(EStr::TimeDeviceReadError) + sys::lastErrorText(), SevError);
                if (!Pause(ReadErrorPause)) return;
                continue;
            case Kind::Data: break;
        }
        if (r.length != 1) {
            PostAlert(LoadStr(EStr::TimeDeviceByteCount) + std::to_string(r.length) +
                          LoadStr(EStr::TimeDeviceByteCountTail),
                      SevError);
            if (!Pause(BadBytePause)) return;
            continue;
        }
        if (hour > 23) {
            PostAlert(LoadStr(EStr::TimeDeviceBadHour) + std::to_string(hour), SevError);
            if (!Pause(BadBytePause)) return;
            continue;
        }
        OnHour(hour);
    }
}

void TThreadTimeSet::OnHour(int hour) {
    // The device's 0 is never acted on.
    if (hour == 0) return;
    const TDateTime now = Now();
    const TDateTime best = NearestFullHour(hour, now);
    if (std::llabs(Milliseconds(best - now)) <= 1000) return;
    if (SetClock(best)) {
        PostAlert(LoadStr(EStr::ClockCorrected) + formatDateTime(now), SevInfo);
    } else {
        PostAlert(LoadStr(EStr::ClockNotSet) + sys::lastErrorText(), SevError);
    }
}

}  // namespace kv
