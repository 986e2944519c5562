#pragma once
// The disk alarm: while a removable drive is in error, the five-second update sounds it. One
// update in four is a round; the three between give one beep each in beep mode. From the
// fourth round counted on, a round gives two beeps or the spoken message. A round in which
// the operator was active is not counted and gives nothing. An operator who silenced the
// alarm gets it back once more than 180 rounds have been counted since the error began.
#include <string>

namespace kv {

/// What the alarm sounds through; the main window implements it.
class DiskAlarmOutput {
public:
    virtual ~DiskAlarmOutput() = default;
    virtual void Beep() = 0;
    /// The spoken message may play: playback exists and plays nothing.
    virtual bool CanSpeak() = 0;
    /// Plays the spoken message; false when its file is missing or cannot be read.
    virtual bool Speak() = 0;
    virtual void RaiseVolume(int by) = 0;
    virtual void Alert(const std::string& text) = 0;
};

struct DiskAlarmSettings {
    bool alert = false;  // FloppyAlert: the alarm is on
    bool beep = true;    // FloppyBeep: beeps instead of speech
};

class TDiskAlarm {
public:
    /// One update. useAlarm is the operator's switch (the alarm may set it again);
    /// recentActivity is cleared by every round and whenever nothing is in error.
    void Update(bool inError, const DiskAlarmSettings& settings, bool& useAlarm,
                bool& recentActivity, DiskAlarmOutput& out);

    int Pause() const { return DiskAlarmPause; }
    int Rounds() const { return DiskAlarmRounds; }

    /// The text of the one alert given while the spoken message cannot be played.
    std::string SpokenFailureText;

private:
    int DiskAlarmPause = 0;
    int DiskAlarmRounds = 0;
    bool SpokenFailureReported = false;
};

}  // namespace kv
