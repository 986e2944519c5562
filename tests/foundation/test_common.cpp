// Number words, small helpers and the size-limited log.
#include <cstdlib>
#include <limits>

#include "foundation/common.h"
#include "foundation/exceptions.h"
#include "foundation/memblock.h"
#include "foundation/strings.h"
#include "support/fixture.h"

namespace kv {
namespace {

TEST(NumberWords, FollowTheLastTwoDigits) {
    installFoundationStrings();
    struct Case {
        std::string (*fn)(std::int64_t);
        std::int64_t n;
        const char* text;
    };
    const Case cases[] = {
        {DaysText, 1, "1 день"},       {DaysText, 3, "3 дня"},       {DaysText, 11, "11 дней"},
        {DaysText, 19, "19 дней"},     {DaysText, 20, "20 дней"},    {DaysText, 22, "22 дня"},
        {DaysText, 111, "111 дней"},   {DaysText, 112, "112 дней"},  {DaysText, 121, "121 день"},
        {DaysText, -10, "-10 дней"},   {DaysText, -2, "-2 "},        {HoursText, 0, "0 часов"},
        {HoursText, 11, "11 часов"},   {HoursText, 21, "21 час"},    {MinutesText, 21, "21 минута"},
        {MinutesText, 4, "4 минуты"},  {SecondsText, 0, "0 секунд"}, {SecondsText, 1, "1 секунда"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.fn(c.n), c.text) << c.n;

    EXPECT_EQ(DurationText(1.0), "1 день 0 секунд ");
    EXPECT_EQ(DurationText(61 * OneSecond), "1 минута 1 секунда ");
    EXPECT_EQ(DurationText(0), "0 секунд ");
    EXPECT_EQ(DurationText(2 + (3 * 3600 + 4 * 60 + 5) * OneSecond), "2 дня 3 часа 4 минуты 5 секунд ");
}

// The length of a disk in a damaged journal can be any double.
TEST(NumberWords, ADurationNoClockHoldsReadsAsNone) {
    installFoundationStrings();
    for (double days : {-6.80565e+38, 1e300, std::numeric_limits<double>::quiet_NaN(),
                        -std::numeric_limits<double>::infinity()})
        EXPECT_EQ(DurationText(days), "0 секунд ") << days;
    EXPECT_EQ(DurationText(-1e15), "-1000000000000000 дней 0 секунд ");
}

TEST(Common, ChannelNumbersAndSecondsOfDay) {
    EXPECT_EQ(GlobalChannelNumber(1, 0), 1);
    EXPECT_EQ(GlobalChannelNumber(2, 15), 32);
    // A station number from a damaged header.
    EXPECT_EQ(GlobalChannelNumber(std::numeric_limits<std::int32_t>::min(), 0), -34359738383);
    const auto ten = encodeDateTime({2004, 3, 15, 10, 0, 0, 0}).value();
    EXPECT_EQ(SecondsOfDay(ten), 36000);
    EXPECT_EQ(SecondsOfDay(encodeDateTime({2004, 3, 15, 10, 0, 0, 1}).value()), 36001);
}

TEST(Common, MemBlockOwnsWhatItHolds) {
    TMemBlock empty(0);
    EXPECT_EQ(empty.Data, nullptr);
    auto* buffer = static_cast<std::uint8_t*>(std::malloc(16));
    TMemBlock adopted(16, buffer);  // freed by the block; ASan reports a leak otherwise
    EXPECT_EQ(adopted.Data, buffer);
    TMemBlock own(2048);
    own.Data[2047] = 1;
}

TEST(Common, FatalReactionByMode) {
    std::string shown;
    bool powerOff = false, asked = false;
    setFatalHooks({[&](const std::string& text, const std::string&) { shown = text; },
                   [&](bool off) { asked = true; powerOff = off; }});
    FatalErrorReaction = 1;
    ReactToFatalError("тихо");
    EXPECT_TRUE(shown.empty());
    FatalErrorReaction = 0;
    ReactToFatalError("вслух");
    EXPECT_EQ(shown, "вслух");
    FatalErrorReaction = 3;
    ReactToFatalError("стоп");
    EXPECT_TRUE(asked && powerOff && SystemShutdownPending);
    FatalErrorReaction = 7;
    try {
        ReactToFatalError("странно");
        ADD_FAILURE() << "no exception";
    } catch (const ERuntimeError& e) {
        EXPECT_STREQ(e.what(), "странно");
        EXPECT_EQ(e.Severity, 5);
    }
    FatalErrorReaction = 0;
    SystemShutdownPending = false;
    setFatalHooks({});
}

using TextLog = test::StationTest;

TEST_F(TextLog, MovesTheFileAsideOnlyPastItsLimit) {
    const auto path = (home_ / "log.txt").string();
    writeBytes(home_ / "log.txt", std::string(10, 'a'));
    ASSERT_TRUE(AppendTextLog("b\n", path, 10));  // at the limit: appended
    EXPECT_EQ(readBytes(home_ / "log.txt"), std::string(10, 'a') + "b\r\n");
    writeBytes(home_ / "log.txt.bak", "old");
    ASSERT_TRUE(AppendTextLog("диск", path, 10));  // over it: moved aside, old backup replaced
    EXPECT_EQ(readBytes(home_ / "log.txt.bak"), std::string(10, 'a') + "b\r\n");
    EXPECT_EQ(readBytes(home_ / "log.txt"), "\xE4\xE8\xF1\xEA");  // Windows-1251
}

}  // namespace
}  // namespace kv
