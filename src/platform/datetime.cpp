// Calendar arithmetic of TDateTime and of file times, and the Russian date formats.
#include <fmt/format.h>
#include <time.h>

#include <array>
#include <cmath>

#include "platform/clock.h"

namespace kv {
namespace {

constexpr std::int64_t MsPerSecond = 1000;
constexpr std::int64_t MsPerDay = 86'400'000;
constexpr std::int64_t TicksPerMs = 10'000;  // a FileTime tick is 100 ns
constexpr std::int64_t TicksPerSecond = TicksPerMs * MsPerSecond;
constexpr std::int64_t TicksPerDay = TicksPerMs * MsPerDay;
// Day numbers relative to 1970-01-01.
constexpr std::int64_t Day1899_12_30 = -25'569;
constexpr std::int64_t Day1601_01_01 = -134'774;
constexpr std::int64_t SecondsFrom1601To1970 = -Day1601_01_01 * 86'400;
constexpr int MinYear = 1;
constexpr int MaxYear = 9999;
// A FileTime past this is refused, as the system's own conversions refuse it (year 30828).
constexpr sys::FileTime MaxFileTime = 0x7FFF'FFFF'FFFF'FFFF;

struct Civil {
    std::int64_t year;
    int month, day;
};

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
constexpr std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146'097 + doe - 719'468;
}

constexpr Civil civilFromDays(std::int64_t z) {
    z += 719'468;
    const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
    const std::int64_t doe = z - era * 146'097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2), m, d};
}

static_assert(daysFromCivil(1899, 12, 30) == Day1899_12_30);
static_assert(daysFromCivil(1601, 1, 1) == Day1601_01_01);

constexpr std::int64_t MinDay = daysFromCivil(MinYear, 1, 1) - Day1899_12_30;
constexpr std::int64_t MaxDay = daysFromCivil(MaxYear, 12, 31) - Day1899_12_30;

bool validTime(const CalendarTime& c) {
    return c.hour >= 0 && c.hour < 24 && c.minute >= 0 && c.minute < 60 && c.second >= 0 &&
           c.second < 60 && c.millisecond >= 0 && c.millisecond < 1000;
}

std::int64_t msOfDay(const CalendarTime& c) {
    return ((c.hour * 60LL + c.minute) * 60 + c.second) * MsPerSecond + c.millisecond;
}

void setTimeOfDay(CalendarTime& c, std::int64_t ms) {
    c.millisecond = static_cast<int>(ms % MsPerSecond);
    ms /= MsPerSecond;
    c.second = static_cast<int>(ms % 60);
    ms /= 60;
    c.minute = static_cast<int>(ms % 60);
    c.hour = static_cast<int>(ms / 60);
}

bool validDay(int year, int month, int day) {
    if (month < 1 || month > 12 || day < 1) return false;
    static constexpr std::array<int, 12> lengths{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= lengths[static_cast<std::size_t>(month - 1)] + (month == 2 && leap ? 1 : 0);
}

// The file time of calendar fields from 1601 on; file times reach past the year 9999.
std::optional<sys::FileTime> toTicks(const CalendarTime& c) {
    if (c.year < 1601 || !validDay(c.year, c.month, c.day) || !validTime(c)) return std::nullopt;
    const std::int64_t days = daysFromCivil(c.year, c.month, c.day) - Day1601_01_01;
    return static_cast<sys::FileTime>(days * TicksPerDay + msOfDay(c) * TicksPerMs);
}

CalendarTime fromTicks(std::int64_t ticks) {
    const Civil date = civilFromDays(ticks / TicksPerDay + Day1601_01_01);
    CalendarTime c;
    c.year = static_cast<int>(date.year);
    c.month = date.month;
    c.day = date.day;
    setTimeOfDay(c, ticks % TicksPerDay / TicksPerMs);
    return c;
}

}  // namespace

bool isValidDate(int year, int month, int day) {
    return year >= MinYear && year <= MaxYear && validDay(year, month, day);
}

// Before 1899-12-30 the whole part counts days backwards while the fraction, by its absolute
// value, is still the time of day: -1.25 is 1899-12-29 06:00.
std::optional<CalendarTime> decodeDateTime(TDateTime t) {
    if (!std::isfinite(t) || t <= static_cast<double>(MinDay - 1) ||
        t >= static_cast<double>(MaxDay + 1)) {
        return std::nullopt;
    }
    const auto ms = static_cast<std::int64_t>(std::llround(t * static_cast<double>(MsPerDay)));
    const std::int64_t day = ms / MsPerDay;  // toward zero, as the fraction's sign says
    if (day < MinDay || day > MaxDay) return std::nullopt;
    const Civil date = civilFromDays(day + Day1899_12_30);
    CalendarTime c;
    c.year = static_cast<int>(date.year);
    c.month = date.month;
    c.day = date.day;
    setTimeOfDay(c, std::abs(ms % MsPerDay));
    return c;
}

std::optional<TDateTime> encodeDateTime(const CalendarTime& c) {
    if (!isValidDate(c.year, c.month, c.day) || !validTime(c)) return std::nullopt;
    const auto day = static_cast<double>(daysFromCivil(c.year, c.month, c.day) - Day1899_12_30);
    const double time = static_cast<double>(msOfDay(c)) / static_cast<double>(MsPerDay);
    return day < 0 ? day - time : day + time;
}

std::optional<sys::FileTime> calendarToFileTime(const CalendarTime& c) {
    if (!isValidDate(c.year, c.month, c.day)) return std::nullopt;
    return toTicks(c);
}

std::optional<CalendarTime> fileTimeToCalendar(sys::FileTime t) {
    if (t > MaxFileTime) return std::nullopt;
    return fromTicks(static_cast<std::int64_t>(t));
}

std::optional<sys::FileTime> dateTimeToLocalFileTime(TDateTime t) {
    const auto c = decodeDateTime(t);
    return c ? calendarToFileTime(*c) : std::nullopt;
}

TDateTime localFileTimeToDateTime(sys::FileTime t) {
    const auto c = fileTimeToCalendar(t);
    return c ? encodeDateTime(*c).value_or(0) : 0;
}

std::optional<sys::FileTime> localFileTimeToUtc(sys::FileTime local) {
    const auto c = fileTimeToCalendar(local);
    if (!c) return std::nullopt;
    tm fields{};
    fields.tm_year = c->year - 1900;
    fields.tm_mon = c->month - 1;
    fields.tm_mday = c->day;
    fields.tm_hour = c->hour;
    fields.tm_min = c->minute;
    fields.tm_sec = c->second;
    fields.tm_isdst = -1;  // let the zone's rules for that day decide
    fields.tm_wday = -1;   // mktime sets it only on success; -1 alone is a valid result
    const time_t utc = ::mktime(&fields);
    if (utc == static_cast<time_t>(-1) && fields.tm_wday < 0) return std::nullopt;
    const std::int64_t seconds = static_cast<std::int64_t>(utc) + SecondsFrom1601To1970;
    if (seconds < 0) return std::nullopt;
    return static_cast<sys::FileTime>(seconds * TicksPerSecond) + local % TicksPerSecond;
}

std::optional<sys::FileTime> utcToLocalFileTime(sys::FileTime utc) {
    if (utc > MaxFileTime) return std::nullopt;
    const auto ticks = static_cast<std::int64_t>(utc);
    const auto seconds = static_cast<time_t>(ticks / TicksPerSecond - SecondsFrom1601To1970);
    tm fields{};
    if (!::localtime_r(&seconds, &fields)) return std::nullopt;
    const CalendarTime c{fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday,
                         fields.tm_hour,        fields.tm_min,     fields.tm_sec};
    const auto local = toTicks(c);
    if (!local) return std::nullopt;
    return *local + static_cast<sys::FileTime>(ticks % TicksPerSecond);
}

std::string formatShortDate(TDateTime t) {
    const auto c = decodeDateTime(t);
    return c ? fmt::format("{:02}.{:02}.{:04}", c->day, c->month, c->year) : std::string();
}

std::string formatLongTime(TDateTime t) {
    const auto c = decodeDateTime(t);
    return c ? fmt::format("{:02}:{:02}:{:02}", c->hour, c->minute, c->second) : std::string();
}

std::string formatLongDate(TDateTime t) {
    // Russian puts the month of a date in the genitive.
    static constexpr std::array<const char*, 12> months{"января",   "февраля", "марта",  "апреля",
                                                        "мая",      "июня",    "июля",   "августа",
                                                        "сентября", "октября", "ноября", "декабря"};
    const auto c = decodeDateTime(t);
    if (!c) return {};
    return fmt::format("{} {} {} г.", c->day, months[static_cast<std::size_t>(c->month - 1)],
                       c->year);
}

std::string formatDateTime(TDateTime t) {
    if (!decodeDateTime(t)) return {};
    return formatShortDate(t) + " " + formatLongTime(t);
}

}  // namespace kv
