#include "recorder/diskalarm.h"

namespace kv {

namespace {
constexpr int PauseUpdates = 3;      // updates between two rounds
constexpr int SilentRounds = 3;      // rounds counted before the alarm sounds
constexpr int VolumeEveryRounds = 20;
constexpr int VolumeStep = 30;
constexpr int SilencedRounds = 180;  // rounds after which a silenced alarm comes back
}  // namespace

void TDiskAlarm::Update(bool inError, const DiskAlarmSettings& settings, bool& useAlarm,
                        bool& recentActivity, DiskAlarmOutput& out) {
    if (!inError || !settings.alert) {
        DiskAlarmRounds = 0;
        DiskAlarmPause = 0;
        recentActivity = false;
        SpokenFailureReported = false;
        return;
    }
    if (DiskAlarmPause > 0) {
        --DiskAlarmPause;
        if (useAlarm && settings.beep) out.Beep();
        return;
    }
    if (!recentActivity && ++DiskAlarmRounds > SilentRounds) {
        if (useAlarm && settings.beep) {
            out.Beep();
            out.Beep();
        } else if (useAlarm && out.CanSpeak()) {
            if (DiskAlarmRounds % VolumeEveryRounds == 0) out.RaiseVolume(VolumeStep);
            if (!out.Speak()) {
                // Without its message the alarm still sounds; the operator hears of it once.
                out.Beep();
                out.Beep();
                if (!SpokenFailureReported) out.Alert(SpokenFailureText);
                SpokenFailureReported = true;
            }
        } else if (!useAlarm && DiskAlarmRounds > SilencedRounds) {
            useAlarm = true;
            DiskAlarmRounds = 0;
        }
    }
    recentActivity = false;
    DiskAlarmPause = PauseUpdates;
}

}  // namespace kv
