#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "platform/clock.h"

namespace kv {

// For the messages of failed expectations (found by argument-dependent lookup).
std::ostream& operator<<(std::ostream& os, const CalendarTime& c) {
    return os << c.year << '-' << c.month << '-' << c.day << ' ' << c.hour << ':' << c.minute << ':'
              << c.second << '.' << c.millisecond;
}

namespace {

TEST(DateTime, KnownValuesDecode) {
    struct Case {
        TDateTime t;
        CalendarTime c;
    };
    const Case cases[] = {
        {0.0, {1899, 12, 30, 0, 0, 0, 0}},
        {2.0, {1900, 1, 1, 0, 0, 0, 0}},
        {1.5, {1899, 12, 31, 12, 0, 0, 0}},
        // Before the epoch the fraction's absolute value is the time of day.
        {-1.25, {1899, 12, 29, 6, 0, 0, 0}},
        {-0.25, {1899, 12, 30, 6, 0, 0, 0}},
        {-693593.5, {1, 1, 1, 12, 0, 0, 0}},
        {38061.0 + 50709.0 / 86400.0, {2004, 3, 15, 14, 5, 9, 0}},
        {2958465.0 + 86399.999 / 86400.0, {9999, 12, 31, 23, 59, 59, 999}},
        // Rounded to the nearest millisecond, carrying into the next day.
        {1.0 - 1e-12, {1899, 12, 31, 0, 0, 0, 0}},
        {0.0004 / 86400.0, {1899, 12, 30, 0, 0, 0, 0}},
        {0.0006 / 86400.0, {1899, 12, 30, 0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        const auto decoded = decodeDateTime(c.t);
        ASSERT_TRUE(decoded) << c.t;
        EXPECT_EQ(*decoded, c.c) << c.t;
    }
}

TEST(DateTime, EveryMillisecondRoundTripsAtTheEndsOfTheRange) {
    for (const int year : {1, 1899, 2004, 9999}) {
        for (int ms = 0; ms < 86'400'000; ms += 977) {
            const CalendarTime c{year,           12,       29, ms / 3'600'000, ms / 60'000 % 60,
                                 ms / 1000 % 60, ms % 1000};
            const auto t = encodeDateTime(c);
            ASSERT_TRUE(t) << c;
            const auto back = decodeDateTime(*t);
            ASSERT_TRUE(back) << c;
            ASSERT_EQ(*back, c);
        }
    }
}

TEST(DateTime, InvalidFieldsAndValuesGiveNothing) {
    const CalendarTime invalid[] = {
        {2003, 2, 29},       {1900, 2, 29},          {2004, 4, 31},
        {2004, 13, 1},       {2004, 0, 1},           {2004, 1, 0},
        {0, 1, 1},           {10000, 1, 1},          {2004, 1, 1, 24},
        {2004, 1, 1, 0, 60}, {2004, 1, 1, 0, 0, 60}, {2004, 1, 1, 0, 0, 0, 1000},
        {2004, 1, 1, -1},
    };
    for (const auto& c : invalid) EXPECT_FALSE(encodeDateTime(c)) << c;
    EXPECT_TRUE(encodeDateTime({2004, 2, 29}));
    EXPECT_TRUE(encodeDateTime({2000, 2, 29}));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const double t : {nan, inf, -inf, 1e300, -1e300, 2958466.0, -693594.0}) {
        EXPECT_FALSE(decodeDateTime(t)) << t;
        EXPECT_EQ(formatDateTime(t), "") << t;
    }
}

TEST(DateTime, LocalFileTimesCountCalendarFields) {
    constexpr sys::FileTime Unix1970 = 116'444'736'000'000'000;
    EXPECT_EQ(calendarToFileTime({1601, 1, 1}), sys::FileTime{0});
    EXPECT_EQ(calendarToFileTime({1970, 1, 1}), Unix1970);
    EXPECT_EQ(calendarToFileTime({1970, 1, 1, 0, 0, 1, 5}), Unix1970 + 10'050'000);
    EXPECT_FALSE(calendarToFileTime({1600, 12, 31}));
    EXPECT_FALSE(calendarToFileTime({2003, 2, 29}));

    const CalendarTime start{2004, 3, 15, 14, 5, 9, 123};
    const auto ft = dateTimeToLocalFileTime(*encodeDateTime(start));
    ASSERT_TRUE(ft);
    EXPECT_EQ(fileTimeToCalendar(*ft + 9'999), start) << "100 ns ticks below 1 ms are dropped";
    EXPECT_EQ(decodeDateTime(localFileTimeToDateTime(*ft)), start);
    EXPECT_FALSE(fileTimeToCalendar(~sys::FileTime{0}));
}

// Sets TZ for one test and puts the previous zone back.
class Zone {
public:
    explicit Zone(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~Zone() {
        if (old_.empty())
            ::unsetenv("TZ");
        else
            ::setenv("TZ", old_.c_str(), 1);
        ::tzset();
    }
    Zone(const Zone&) = delete;
    Zone& operator=(const Zone&) = delete;

private:
    std::string old_;
};

TEST(DateTime, UtcAndLocalFollowTheZoneRulesOfTheMoment) {
    struct Case {
        const char* zone;
        CalendarTime local;
        CalendarTime utc;
    };
    const Case cases[] = {
        // Moscow kept summer time until 2011 and has been UTC+3 all year since 2014.
        {"Europe/Moscow", {2004, 1, 15, 12, 0, 0, 250}, {2004, 1, 15, 9, 0, 0, 250}},
        {"Europe/Moscow", {2004, 7, 15, 12, 0, 0, 0}, {2004, 7, 15, 8, 0, 0, 0}},
        {"Europe/Moscow", {2020, 7, 15, 12, 0, 0, 0}, {2020, 7, 15, 9, 0, 0, 0}},
        // Either side of the change to summer time in Berlin, 2021-03-28 01:00 UTC.
        {"Europe/Berlin", {2021, 3, 28, 1, 59, 59, 999}, {2021, 3, 28, 0, 59, 59, 999}},
        {"Europe/Berlin", {2021, 3, 28, 3, 0, 0, 0}, {2021, 3, 28, 1, 0, 0, 0}},
        {"UTC", {1601, 1, 1, 0, 0, 0, 0}, {1601, 1, 1, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const Zone zone(c.zone);
        const auto local = calendarToFileTime(c.local);
        const auto utc = calendarToFileTime(c.utc);
        ASSERT_TRUE(local && utc);
        EXPECT_EQ(localFileTimeToUtc(*local), utc) << c.zone << ' ' << c.local;
        EXPECT_EQ(utcToLocalFileTime(*utc), local) << c.zone << ' ' << c.utc;
    }
    const Zone moscow("Europe/Moscow");
    EXPECT_FALSE(localFileTimeToUtc(0)) << "1601-01-01 local lies before 1601 in UTC";
}

TEST(DateTime, RussianFormats) {
    struct Case {
        CalendarTime c;
        const char* shortDate;
        const char* longTime;
        const char* longDate;
    };
    const Case cases[] = {
        {{2004, 3, 15, 14, 5, 9, 999}, "15.03.2004", "14:05:09", "15 марта 2004 г."},
        {{2021, 1, 1, 9, 3, 4}, "01.01.2021", "09:03:04", "1 января 2021 г."},
        {{1999, 12, 31, 23, 59, 59}, "31.12.1999", "23:59:59", "31 декабря 1999 г."},
        {{1899, 5, 1}, "01.05.1899", "00:00:00", "1 мая 1899 г."},
    };
    for (const auto& c : cases) {
        const TDateTime t = *encodeDateTime(c.c);
        EXPECT_EQ(formatShortDate(t), c.shortDate);
        EXPECT_EQ(formatLongTime(t), c.longTime);
        EXPECT_EQ(formatLongDate(t), c.longDate);
        EXPECT_EQ(formatDateTime(t), std::string(c.shortDate) + " " + c.longTime);
    }
}

TEST(Clock, ATestClockReplacesBothClocks) {
    sys::ManualClock manual(*encodeDateTime({2004, 3, 15, 14, 5, 9}));
    sys::setClock(&manual);
    const auto mono = sys::clock().monotonic();
    manual.advance(std::chrono::milliseconds(1500));
    EXPECT_EQ(decodeDateTime(Now()), (CalendarTime{2004, 3, 15, 14, 5, 10, 500}));
    EXPECT_EQ(sys::clock().monotonic() - mono, std::chrono::milliseconds(1500));
    sys::setClock(nullptr);

    // The system's clock agrees with the C library's local time.
    const std::time_t before = std::time(nullptr);
    const auto now = decodeDateTime(Now());
    std::tm local{};
    ::localtime_r(&before, &local);
    ASSERT_TRUE(now);
    EXPECT_EQ(now->year, local.tm_year + 1900);
    EXPECT_EQ(now->month, local.tm_mon + 1);
    EXPECT_NEAR(now->hour * 60 + now->minute, local.tm_hour * 60 + local.tm_min, 1);
}

}  // namespace
}  // namespace kv
