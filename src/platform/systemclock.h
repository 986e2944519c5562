#pragma once
// Setting the computer's clock. On a station whose machine.toml says
// [simulation] system = true nothing is set: the action is written to system-actions.log in
// the station folder and the station's own clock (kv::sys::clock()) is moved instead, so that
// a test or a demonstration never changes the clock of the computer it runs on.
#include <chrono>

#include "platform/clock.h"

namespace kv::sys {

/// Makes sure the process may set the clock (CAP_SYS_TIME in its effective set, raised from
/// the permitted set when needed). False with the last error when it may not.
bool enableClockPrivilege();

/// Sets the local wall-clock time, to the millisecond. False with the last error.
bool setLocalClock(TDateTime local);

/// The clock that stands in for the system's on a simulated station: the system's time plus
/// whatever the station's settings of the clock added. Installed by the first simulated
/// setting when no other replacement clock is in force.
class OffsetClock : public Clock {
public:
    explicit OffsetClock(Clock& base) : base_(base) {}
    TDateTime now() override { return base_.now() + offset_.load(); }
    std::chrono::steady_clock::duration monotonic() override { return base_.monotonic(); }
    void set(TDateTime t) { offset_.store(t - base_.now()); }

private:
    Clock& base_;
    std::atomic<TDateTime> offset_{0};
};

}  // namespace kv::sys
