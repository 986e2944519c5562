#include "platform/clock.h"

#include <time.h>

namespace kv::sys {
namespace {

constexpr long NanosecondsPerMillisecond = 1'000'000;

class SystemClock : public Clock {
public:
    TDateTime now() override {
        timespec ts{};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        tm local{};
        if (!::localtime_r(&ts.tv_sec, &local)) return 0;
        const CalendarTime c{local.tm_year + 1900,
                             local.tm_mon + 1,
                             local.tm_mday,
                             local.tm_hour,
                             local.tm_min,
                             local.tm_sec,
                             static_cast<int>(ts.tv_nsec / NanosecondsPerMillisecond)};
        return encodeDateTime(c).value_or(0);
    }
    std::chrono::steady_clock::duration monotonic() override {
        return std::chrono::steady_clock::now().time_since_epoch();
    }
};

SystemClock systemClock;
std::atomic<Clock*> installed{nullptr};

}  // namespace

Clock& clock() {
    Clock* c = installed.load(std::memory_order_acquire);
    return c ? *c : systemClock;
}

void setClock(Clock* replacement) {
    installed.store(replacement, std::memory_order_release);
}

void ManualClock::advance(std::chrono::milliseconds d) {
    mono_.fetch_add(std::chrono::duration_cast<std::chrono::steady_clock::duration>(d).count());
    TDateTime t = now_.load();
    const TDateTime step = static_cast<double>(d.count()) / (SecondsPerDay * 1000.0);
    while (!now_.compare_exchange_weak(t, t + step)) {
    }
}

ScaledClock::ScaledClock(Clock& base, double speed)
    : base_(base), speed_(speed), startWall_(base.now()), startMono_(base.monotonic()) {}

std::chrono::steady_clock::duration ScaledClock::scaledSinceStart() {
    const auto real = base_.monotonic() - startMono_;
    return std::chrono::steady_clock::duration(
        static_cast<std::chrono::steady_clock::rep>(static_cast<double>(real.count()) * speed_));
}

TDateTime ScaledClock::now() {
    const double seconds = std::chrono::duration<double>(scaledSinceStart()).count();
    return startWall_ + seconds / SecondsPerDay;
}

std::chrono::steady_clock::duration ScaledClock::monotonic() {
    return startMono_ + scaledSinceStart();
}

}  // namespace kv::sys

namespace kv {

TDateTime Now() {
    return sys::clock().now();
}

}  // namespace kv
