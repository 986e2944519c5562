// The disk alarm through a run of updates: which update beeps how often, the spoken message
// and its missing file, and an operator who silenced the alarm or is at work.
#include <gtest/gtest.h>

#include <string>

#include "recorder/diskalarm.h"

namespace kv {
namespace {

struct Sounds : DiskAlarmOutput {
    void Beep() override { ++beeps; }
    bool CanSpeak() override { return canSpeak; }
    bool Speak() override {
        ++spoken;
        return fileThere;
    }
    void RaiseVolume(int by) override { raised += by; }
    void Alert(const std::string& text) override { alerts.push_back(text); }
    int beeps = 0, spoken = 0, raised = 0;
    bool canSpeak = true, fileThere = true;
    std::vector<std::string> alerts;
};

// The beeps of each update, as one digit per update.
std::string Updates(TDiskAlarm& alarm, int updates, DiskAlarmSettings settings, bool& useAlarm,
                Sounds& out, bool active = false) {
    std::string beeps;
    for (int i = 0; i < updates; ++i) {
        const int before = out.beeps;
        bool recent = active;
        alarm.Update(true, settings, useAlarm, recent, out);
        beeps += std::to_string(out.beeps - before);
    }
    return beeps;
}

TEST(DiskAlarm, BeepsOnceBetweenRoundsAndTwiceFromTheFourthRoundOn) {
    TDiskAlarm alarm;
    Sounds out;
    bool use = true;
    EXPECT_EQ(Updates(alarm, 21, {.alert = true, .beep = true}, use, out),
              "0111" "0111" "0111" "2111" "2111" "2");
    // The error ends: everything starts again from the beginning.
    bool recent = true;
    alarm.Update(false, {.alert = true, .beep = true}, use, recent, out);
    EXPECT_FALSE(recent);
    EXPECT_EQ(Updates(alarm, 5, {.alert = true, .beep = true}, use, out), "01110");
}

TEST(DiskAlarm, NothingSoundsWithTheAlarmOffOrWhileTheOperatorIsAtWork) {
    TDiskAlarm alarm;
    Sounds out;
    bool use = true;
    EXPECT_EQ(Updates(alarm, 40, {.alert = false, .beep = true}, use, out), std::string(40, '0'));
    // An active operator: rounds are not counted, so the two-beep rounds never come.
    EXPECT_EQ(Updates(alarm, 40, {.alert = true, .beep = true}, use, out, true),
              [] {
                  std::string s;
                  for (int i = 0; i < 10; ++i) s += "0111";
                  return s;
              }());
    EXPECT_EQ(alarm.Rounds(), 0);
}

TEST(DiskAlarm, TheSpokenMessageRaisesTheVolumeEveryTwentiethRound) {
    TDiskAlarm alarm;
    Sounds out;
    bool use = true;
    EXPECT_EQ(Updates(alarm, 4 * 20, {.alert = true, .beep = false}, use, out), std::string(80, '0'));
    EXPECT_EQ(out.spoken, 17);  // rounds 4 to 20
    EXPECT_EQ(out.raised, 30);
    out.canSpeak = false;  // the operator plays a record
    Updates(alarm, 4 * 5, {.alert = true, .beep = false}, use, out);
    EXPECT_EQ(out.spoken, 17);
}

TEST(DiskAlarm, AMissingSpokenFileBeepsAndIsReportedOnce) {
    TDiskAlarm alarm;
    alarm.SpokenFailureText = "no message";
    Sounds out;
    out.fileThere = false;
    bool use = true;
    EXPECT_EQ(Updates(alarm, 24, {.alert = true, .beep = false}, use, out),
              "0000" "0000" "0000" "2000" "2000" "2000");
    EXPECT_EQ(out.alerts, std::vector<std::string>{"no message"});
}

TEST(DiskAlarm, ASilencedAlarmComesBackAfter180Rounds) {
    TDiskAlarm alarm;
    Sounds out;
    bool use = false;
    EXPECT_EQ(Updates(alarm, 4 * 180, {.alert = true, .beep = true}, use, out),
              std::string(4 * 180, '0'));
    EXPECT_FALSE(use);
    Updates(alarm, 4, {.alert = true, .beep = true}, use, out);
    EXPECT_TRUE(use);
    EXPECT_EQ(alarm.Rounds(), 0);
    // Counted from 0 again: three silent rounds, then two beeps.
    EXPECT_EQ(Updates(alarm, 16, {.alert = true, .beep = true}, use, out),
              "0111" "0111" "0111" "2111");
}

}  // namespace
}  // namespace kv
