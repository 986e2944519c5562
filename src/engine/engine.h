#pragma once
// The recording engine as one piece: its objects created in their order and destroyed in
// the order that loses nothing, and the periodic work that keeps it going. The Recorder's
// main window drives it from its timers; tests and benchmarks drive it without a window.
#include <functional>
#include <memory>
#include <string>

#include "engine/alerts.h"
#include "engine/gui.h"
#include "platform/usb.h"

namespace kv {

/// Who follows the start: each step's text id as it begins, and the failures that stop one
/// (the Recorder shows them on its splash and in message boxes).
struct StartupObserver {
    std::function<void(int textId)> Step;
    std::function<void(const std::string& message)> Failed;
    /// Runs once the storage devices exist and before the copy queue, the writers and the
    /// boards: a drive found without a medium here is in error before anything reaches it.
    std::function<void()> DevicesReady;
};

class TEngine {
public:
    /// ProgramOptions must exist. Creates the stop event, the disk journal, the alert and GUI
    /// threads, the storage devices, the writers, the copy queue and the board set, programs
    /// the boards, and starts playback and, when it is switched on, clock correction. A board set
    /// that cannot be built is reported and left out; the rest runs.
    TEngine(usb::Bus& bus, AlertSink* alerts, GuiSink* gui, StartupObserver observer = {});
    /// Stops recording without losing a byte: the fetch thread ends, every channel's last
    /// bytes and its close go to the writers, the writers and the completion finish, and only
    /// then is anything destroyed.
    ~TEngine();
    TEngine(const TEngine&) = delete;
    TEngine& operator=(const TEngine&) = delete;

    /// Every second: no-recording alarms, removable drives that stop or start answering, and
    /// the re-open of boards that fell silent.
    void OneSecondTick();
    /// Every five seconds: the hard disk's reserve and error.
    void FiveSecondTick();
    /// Every hour: the cleanup of expired records.
    void HourlyTick();

    bool HasBoards() const;

    // Texts of the start's steps in the Recorder's string table.
    enum StepText : int {
        StepJournal = 10351,
        StepDevices = 10352,
        StepObjectsFailed = 10353,
        StepCopyQueue = 10357,
        StepWriters = 10358,
        StepDriver = 10359,
        StepDriverFailed = 10360,
        StepBoards = 10361,
        StepTimeSync = 10366,
    };

private:
    usb::Bus& Bus;
    std::unique_ptr<class Event> Stop;
    std::unique_ptr<TThreadAlert> Alerts;
    std::unique_ptr<TThreadGUI> Gui;
    std::unique_ptr<class TDiskLog> Journal;
    std::unique_ptr<class TDevice> Devices;
    std::unique_ptr<class TWriteSubsystem> Writers;
    std::unique_ptr<class TThreadCopy> Copies;
    std::unique_ptr<class TThreadCutRecords> CutRecords;  // finishes what a kill cut short
    std::unique_ptr<class TRecorderKZ310> Boards;
    std::unique_ptr<class TThreadPlayBack> Playback;
    std::unique_ptr<class TThreadTimeSet> TimeSet;
    void StartPlayback();
    void EndPlayback();
};

}  // namespace kv
