#include "engine/engine.h"

#include "engine/boards.h"
#include "engine/cutrecords.h"
#include "engine/device.h"
#include "engine/disklog.h"
#include "engine/threadcleanup.h"
#include "engine/threadcopy.h"
#include "engine/threadplayback.h"
#include "engine/timeset.h"
#include "engine/options.h"
#include "engine/sources.h"
#include "engine/sync.h"
#include "engine/writesubsystem.h"
#include "foundation/exceptions.h"
#include "foundation/report.h"
#include "platform/strings.h"

namespace kv {

namespace {
// Posted when the boards record again after a re-open.
constexpr const char* ResumedText = "Запись возобновлена";
}  // namespace

TEngine::TEngine(usb::Bus& bus, AlertSink* alerts, GuiSink* gui, StartupObserver observer)
    : Bus(bus) {
    const auto step = [&](int id) {
        if (observer.Step) observer.Step(id);
    };
    const auto failed = [&](const std::string& message) {
        if (observer.Failed) {
            observer.Failed(message);
        } else {
            PostAlert(message, SevCritical);
        }
    };
    const auto text = [](int id) { return sys::loadString(id); };

    Stop = std::make_unique<Event>(Event::Reset::Manual);
    StopEvent = Stop.get();
    step(StepJournal);
    try {
        Journal = std::make_unique<TDiskLog>();
        DiskJournal = Journal.get();
    } catch (...) {  // the station records without its journal
    }
    step(StepDevices);
    try {
        Alerts = std::make_unique<TThreadAlert>(alerts);
        AlertThread = Alerts.get();
        // What the shared record code reports (file times that cannot be stored, say)
        // reaches the operator like every other alert.
        setReportHook([](const std::string& said, std::int8_t severity) { PostAlert(said, severity); });
        Gui = std::make_unique<TThreadGUI>(gui);
        GuiThread = Gui.get();
        Devices = std::make_unique<TDevice>(*ProgramOptions);
        StorageDevices = Devices.get();
    } catch (...) {
        failed(text(StepObjectsFailed));
    }
    if (observer.DevicesReady) observer.DevicesReady();
    try {
        step(StepCopyQueue);
        Copies = std::make_unique<TThreadCopy>();
        step(StepWriters);
        Writers = std::make_unique<TWriteSubsystem>();
        WriteSubsystem = Writers.get();
    } catch (...) {
        failed(text(StepObjectsFailed));
    }
    InstallEmergencyCleanup();
    // Made before the boards, so that every record it may finish is older than this start.
    CutRecords = std::make_unique<TThreadCutRecords>(*ProgramOptions);
    CutRecords->Start();
    step(StepDriver);
    if (Writers) {
        try {
            Boards = std::make_unique<TRecorderKZ310>(Bus);
            RecorderKZ310 = Boards.get();
        } catch (const ERecorderException& e) {
            failed(e.what());
        } catch (...) {
            failed(text(StepDriverFailed));
        }
    }
    step(StepBoards);
    if (Boards) {
        try {
            Boards->ProgramBoards();
        } catch (...) {
            RecorderKZ310 = nullptr;
            Boards.reset();
            failed(text(StepDriverFailed));
        }
    }
    if (Boards) {
        try {
            StartPlayback();
        } catch (...) {
            PlaybackThread = nullptr;
        }
    }
    step(StepTimeSync);
    if (ProgramOptions->TimeAutoCorrection) {
        try {
            TimeSet = std::make_unique<TThreadTimeSet>(ProgramOptions->TimeDeviceCOMPort);
            TimeSetThread = TimeSet.get();
        } catch (...) {
        }
    }
}

void TEngine::StartPlayback() {
    Playback = std::make_unique<TThreadPlayBack>();
    PlaybackThread = Playback.get();
}

// The playback thread waits on the board set's playback transfer: it goes before the boards.
void TEngine::EndPlayback() {
    PlaybackThread = nullptr;
    Playback.reset();
}

TEngine::~TEngine() {
    CutRecords->Terminate();
    CutRecords->WaitFor();
    TimeSetThread = nullptr;
    TimeSet.reset();
    EndPlayback();
    if (Boards) {
        Boards->Stop();
        RecorderKZ310 = nullptr;
        Boards.reset();  // ends the fetch thread, closes the records, drains the writers
    }
    Stop->Set();
    Writers.reset();
    WriteSubsystem = nullptr;
    Copies.reset();  // after the completion thread: what it queued last is saved too
    StopCleanups();
    WaitForCleanups();
    DiskJournal = nullptr;
    Journal.reset();  // notes the disks in the drives, so before the storage devices go
    StorageDevices = nullptr;
    // A writer thread left behind on a drive that does not answer may still ask the storage
    // devices about it when the drive returns.
    if (WritersLeftBehind.load()) {
        KeepLeftBehind(Devices.release());
    } else {
        Devices.reset();
    }
    if (Gui) {
        Gui->Stop();
        Gui->WaitFor();
        GuiThread = nullptr;
        Gui.reset();
    }
    setReportHook({});
    if (Alerts) {
        Alerts->Stop();
        Alerts->WaitFor();
        AlertThread = nullptr;
        Alerts.reset();
    }
    StopEvent = nullptr;
    Stop.reset();
}

void TEngine::OneSecondTick() {
    if (Devices) Devices->WatchAnswers();
    // A silent channel sends nothing that would notice a removable drive stopped answering.
    if (Writers) Writers->CheckWriters();
    // A drive that answers again takes the copies that waited for it.
    if (Copies) Copies->ResumeClearedDrives();
    for (auto& slot : ChannelSources) {
        if (auto* source = slot.load()) source->TickTimeout();
    }
    if (Boards && Boards->DriverRestartRequested.load() != 0) {
        EndPlayback();
        try {
            Boards->ReopenDriver();
            Boards->DriverRestartRequested = 0;
            PostAlert(ResumedText, SevError);
        } catch (const ERecorderException& e) {
            PostAlert(e.what(), e.Severity);  // tried again at the next tick
        }
        try {
            StartPlayback();
        } catch (...) {
            PlaybackThread = nullptr;
        }
    }
}

void TEngine::FiveSecondTick() {
    if (Devices) Devices->CheckHardDisk();
}

void TEngine::HourlyTick() { StartCleanup(); }

bool TEngine::HasBoards() const { return Boards != nullptr; }

}  // namespace kv
