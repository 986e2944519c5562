#pragma once
// Time as the station counts it. A TDateTime is days since 1899-12-30 in local time, one
// second being 1/86400. Intervals use the monotonic clock. Tests replace both clocks.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/filesystem.h"

namespace kv {

using TDateTime = double;

constexpr double SecondsPerDay = 86400.0;
constexpr TDateTime OneSecond = 1.0 / SecondsPerDay;

struct CalendarTime {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    bool operator==(const CalendarTime&) const = default;
};

namespace sys {

class Clock {
public:
    virtual ~Clock() = default;
    /// Local wall-clock time.
    virtual TDateTime now() = 0;
    /// Monotonic time, for intervals only.
    virtual std::chrono::steady_clock::duration monotonic() = 0;
};

/// The clock in force: the system's unless a test installed another.
Clock& clock();
/// Installs a clock (null restores the system's). The caller keeps ownership.
void setClock(Clock* replacement);

/// A clock a test moves by hand. Other threads may read it while the test moves it.
class ManualClock : public Clock {
public:
    explicit ManualClock(TDateTime start) : now_(start) {}
    TDateTime now() override { return now_.load(); }
    std::chrono::steady_clock::duration monotonic() override {
        return std::chrono::steady_clock::duration(mono_.load());
    }
    /// Moves both clocks forward.
    void advance(std::chrono::milliseconds d);
    void setWallClock(TDateTime t) { now_.store(t); }  // a clock correction: monotonic unchanged

private:
    std::atomic<TDateTime> now_;
    std::atomic<std::chrono::steady_clock::rep> mono_{0};
};

/// A clock that runs speed times as fast as base from the moment it is made, so that minutes of
/// waiting pass in seconds on a simulated station. Its wall clock moves on at the same pace.
class ScaledClock : public Clock {
public:
    ScaledClock(Clock& base, double speed);
    TDateTime now() override;
    std::chrono::steady_clock::duration monotonic() override;

private:
    std::chrono::steady_clock::duration scaledSinceStart();

    Clock& base_;
    const double speed_;
    const TDateTime startWall_;
    const std::chrono::steady_clock::duration startMono_;
};

}  // namespace sys

TDateTime Now();

/// Calendar fields of a time, rounded to the millisecond. Works for any finite value that
/// lies in years 1 to 9999; nullopt otherwise.
std::optional<CalendarTime> decodeDateTime(TDateTime t);
/// nullopt when a field is out of range (including a day the month does not have).
std::optional<TDateTime> encodeDateTime(const CalendarTime& c);
bool isValidDate(int year, int month, int day);

/// "Local file times": the calendar fields of local time counted like a FileTime, with no
/// time-zone conversion (how a catalogue item keeps its times).
std::optional<sys::FileTime> calendarToFileTime(const CalendarTime& c);
std::optional<CalendarTime> fileTimeToCalendar(sys::FileTime t);
std::optional<sys::FileTime> dateTimeToLocalFileTime(TDateTime t);
TDateTime localFileTimeToDateTime(sys::FileTime t);

/// Between the file system's UTC times and local times, by the time zone in force at that
/// moment (summer time included). nullopt for values outside the representable range.
std::optional<sys::FileTime> localFileTimeToUtc(sys::FileTime local);
std::optional<sys::FileTime> utcToLocalFileTime(sys::FileTime utc);

/// Russian formats: "15.03.2004", "14:05:09", "15 марта 2004 г.", "15.03.2004 14:05:09".
/// A time that cannot be decoded gives an empty text.
std::string formatShortDate(TDateTime t);
std::string formatLongTime(TDateTime t);
std::string formatLongDate(TDateTime t);
std::string formatDateTime(TDateTime t);

}  // namespace kv
