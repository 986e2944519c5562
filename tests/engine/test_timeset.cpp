// Clock correction from a time device on a pseudo-terminal. The station is simulated
// ([simulation] system = true): the correction moves the test's clock and is written to
// system-actions.log, never to this computer's clock.
#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "collected_alerts.h"
#include "engine/alerts.h"
#include "engine/strings.h"
#include "engine/sync.h"
#include "engine/timeset.h"
#include "engine/writesubsystem.h"
#include "platform/clock.h"
#include "platform/station.h"
#include "pump.h"
#include "support/fixture.h"

namespace kv {
namespace {

using test::Alerts;

TDateTime At(int day, int hour, int minute, int second, int ms = 0) {
    return encodeDateTime({2004, 3, day, hour, minute, second, ms}).value();
}

TEST(NearestFullHour, TheNearestOfTodaysYesterdaysAndTomorrowsHourWins) {
    struct Case {
        int hour;
        TDateTime now, expected;
    };
    const Case cases[] = {
        {14, At(15, 13, 59, 58), At(15, 14, 0, 0)},
        {23, At(15, 0, 0, 30), At(14, 23, 0, 0)},  // back to yesterday
        {1, At(15, 23, 59, 50), At(16, 1, 0, 0)},  // on to tomorrow
        {12, At(15, 0, 0, 0), At(15, 12, 0, 0)},   // as near as tomorrow's: today stays
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatDateTime(NearestFullHour(c.hour, c.now)), formatDateTime(c.expected))
            << c.hour << " at " << formatDateTime(c.now);
    }
}

class TimeSetTest : public test::AlertingTest {
protected:
    void SetUp() override {
        AlertingTest::SetUp();
        clock_ = std::make_unique<sys::ManualClock>(At(15, 13, 59, 58));
        sys::setClock(clock_.get());
        char name[256] = {};
        ASSERT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        slavePath_ = name;
        machine(slavePath_);
    }
    void TearDown() override {
        thread_.reset();
        ::close(slave_);
        ::close(master_);
        sys::setClock(nullptr);
        AlertingTest::TearDown();
    }
    void machine(const std::string& com1) {
        writeMachine("[ports]\nCOM1 = \"" + com1 + "\"\n[simulation]\nsystem = true\n");
        // Never this computer's clock.
        ASSERT_TRUE(sys::Machine::current().simulation().system);
    }
    void send(std::uint8_t hour) { ASSERT_EQ(::write(master_, &hour, 1), 1); }

    // Alerts until one holding marker arrived (it included).
    Alerts alertsUntil(const std::string& marker) {
        EXPECT_TRUE(test::pumpUntil([&] {
            for (const auto& a : sink_.alerts) {
                if (a.first.find(marker) != std::string::npos) return true;
            }
            return false;
        })) << marker;
        return std::exchange(sink_.alerts, {});
    }

    std::unique_ptr<sys::ManualClock> clock_;
    int master_ = -1, slave_ = -1;
    std::string slavePath_;
    std::unique_ptr<TThreadTimeSet> thread_;
};

TEST_F(TimeSetTest, TheHourByteSetsTheClockOnlyWhenItIsMoreThanASecondOff) {
    thread_ = std::make_unique<TThreadTimeSet>(1);
    struct Case {
        const char* name;
        TDateTime now;
        std::uint8_t hour;
        TDateTime after;  // the clock once the byte was taken
    };
    const Case cases[] = {
        {"two seconds early", At(15, 13, 59, 58), 14, At(15, 14, 0, 0)},
        {"late, back to yesterday", At(15, 0, 0, 30), 23, At(14, 23, 0, 0)},
        {"half a second off", At(15, 14, 0, 0, 500), 14, At(15, 14, 0, 0, 500)},
        {"exactly a second off", At(15, 14, 0, 1), 14, At(15, 14, 0, 1)},
        {"hour 0", At(15, 0, 0, 30), 0, At(15, 0, 0, 30)},
    };
    int corrections = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock_->setWallClock(c.now);
        send(c.hour);
        // A wrong hour behind it: once its message is there, the byte before was taken.
        send(24);
        auto alerts = alertsUntil("Неверное значение времени: 24");
        ASSERT_FALSE(alerts.empty());
        EXPECT_EQ(alerts.back(),
                  std::make_pair(std::string("Ошибка чтения устройства коррекции времени: "
                                             "Неверное значение времени: 24"),
                                 4));
        alerts.pop_back();
        EXPECT_EQ(formatDateTime(clock_->now()), formatDateTime(c.after));
        EXPECT_NEAR(clock_->now(), c.after, OneSecond / 1000);
        if (c.after == c.now) {
            EXPECT_TRUE(alerts.empty());
        } else {
            ++corrections;
            EXPECT_EQ(alerts, (Alerts{{"Коррекция времени произведена. Время перед коррекцией " +
                                           formatDateTime(c.now),
                                       2}}));
        }
    }
    // Each correction was logged as a system action, not done.
    const auto log = readBytes(home_ / "system-actions.log");
    EXPECT_NE(log.find("set clock 15.03.2004 14:00:00.000"), std::string::npos) << log;
    EXPECT_NE(log.find("set clock 14.03.2004 23:00:00.000"), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), corrections);
}

TEST_F(TimeSetTest, AClockThatCannotBeSetIsAnErrorAndNoCorrectionIsClaimed) {
    // The simulated action cannot be recorded where it must be.
    std::filesystem::create_directories(home_ / "system-actions.log");
    thread_ = std::make_unique<TThreadTimeSet>(1);
    send(14);
    send(24);
    const auto alerts = alertsUntil("Неверное значение времени: 24");
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].first.rfind("Коррекция времени не произведена", 0), 0u) << alerts[0].first;
    EXPECT_EQ(alerts[0].second, 4);
    EXPECT_EQ(formatDateTime(clock_->now()), formatDateTime(At(15, 13, 59, 58)));
}

TEST_F(TimeSetTest, AMissingPortIsReportedAndTheThreadSaysItDidNotStart) {
    machine((home_ / "no-such-tty").string());
    thread_ = std::make_unique<TThreadTimeSet>(1);
    const auto alerts = alertsUntil("Поток коррекции времени не запущен!");
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].first.rfind("Не удается установить параметры порта: ", 0), 0u);
    EXPECT_EQ(alerts[0].second, 4);
    EXPECT_EQ(alerts[1], std::make_pair(std::string("Поток коррекции времени не запущен!"), 4));
    EXPECT_TRUE(test::pumpUntil([&] { return thread_->Finished(); }));
}

TEST_F(TimeSetTest, TheStopEventEndsTheWaitingThread) {
    Event stop;
    StopEvent = &stop;
    thread_ = std::make_unique<TThreadTimeSet>(1);
    stop.Set();
    EXPECT_TRUE(test::pumpUntil([&] { return thread_->Finished(); }));
    StopEvent = nullptr;
    thread_.reset();
}

}  // namespace
}  // namespace kv
