// The start: the engine's objects in their order, each step named on the splash; a step that
// fails is shown and the start goes on.
#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QSlider>

#include "controls/channelsgrid.h"
#include "controls/helphook.h"
#include "engine/boards.h"
#include "engine/device.h"
#include "engine/disklog.h"
#include "engine/myregistry.h"
#include "engine/options.h"
#include "engine/sources.h"
#include "foundation/common.h"
#include "foundation/exceptions.h"
#include "recorder/alertwindow.h"
#include "recorder/archivepage.h"
#include "recorder/mainwindow.h"
#include "recorder/memorywarning.h"
#include "recorder/playbackbar.h"
#include "recorder/splash.h"
#include "recorder/statuslamps.h"
#include "recorder/texts.h"
#include "platform/errors.h"
#include "platform/process.h"
#include "platform/station.h"
#include "simulator/station_bus.h"

#include <fmt/format.h>
#include <unistd.h>

namespace kv {

void TFormKZ310Recorder::FormShow(TFormKZ310SplashScr* splash) {
    auto step = [splash](int id) {
        if (splash) splash->SetStatus(Text(id));
        QApplication::processEvents();
    };
    // During the start every failure is a message box: the configured reaction to a fatal
    // error applies only once the station runs.
    FatalErrorReaction = 0;
    setFatalHooks({[this](const std::string& text, const std::string& caption) {
                       QMessageBox::critical(this, QString::fromStdString(caption),
                                             QString::fromStdString(text));
                   },
                   {}});
    ArchivePage->FillFilterList();
    // The help beside the program; from here on F1 opens the topic of the control it is
    // pressed in, and the window's contents elsewhere.
    THelpHook::Instance().SetHelpFile(sys::programFile("Recorder.html"));
    ActionUserLogout->setEnabled(false);
    ActionAutoRefresh->setChecked(ProgramOptions->FilesRefresh);

    Bus = sim::OpenStationBus();
    if (Bus) {
        // The journal's "Начало работы" and the checks of the removable drives come before the
        // copy queue, the writers and the boards.
        Engine = std::make_unique<TEngine>(
            *Bus, FormAlert, this,
            StartupObserver{step,
                            [](const std::string& message) { ReactToFatalError(message); },
                            [&] { CheckRemovableDrives(step); }});
    } else {
        ReactToFatalError(Text(10360).toStdString());
    }
    FillChannelRows();
    ArchivePage->FillChannelList();
    step(10362);
    ArchivePage->FillDriveList();

    step(10363);
    UpdateDevicePanels();  // shows the removable-drive panels that are configured
    setWindowTitle(Text(10364) + QString::number(ProgramOptions->MachineID) + " - " +
                   QString::fromStdString(ProgramOptions->MachineName) + ")");
    ArchivePage->SetCalendarToday();
    ArchivePage->ApplyComplexFilterRight(ProgramOptions->CanUseComplexFilter());
    PlaybackBar->UpdatePlaybackActions();
    MarkBoardsWithoutDevice();
    {
        // The volume as the last run left it.
        TMyRegistry registry(RecorderKey);
        if (registry.OpenSubKey("Interface")) VolumeTrackBar->setValue(registry.ReadInteger("Volume", 50));
    }

    ArchivePage->FillTimeMenus();
    StartWatchDog();
    ApplyUserRights();
    Starting = false;
    if (splash) {
        splash->hide();
        splash->deleteLater();
    }
    FatalErrorReaction = static_cast<std::uint8_t>(ProgramOptions->ABOCTAction & 0xFF);
    if (FormMemoryWarning) FormMemoryWarning->ShowIfLow();
    ArchivePage->FirstFill();
    PlaybackBar->PlaybackTimer.start();
    if (ShutdownAfterStart) QMetaObject::invokeMethod(this, [this] { SystemShutdown(); }, Qt::QueuedConnection);
}

// A disk found in a removable drive at the start is noted in the journal when it is new there;
// a configured drive without a readable disk is in error until one is accepted.
void TFormKZ310Recorder::CheckRemovableDrives(const std::function<void(int)>& step) {
    if (DiskJournal) DiskJournal->LogEvent(Text(10354).toStdString());
    auto* devices = StorageDevices.load();
    for (int d : {1, 2}) {
        step(d == 1 ? 10355 : 10356);  // "Проверка диска 1", "Проверка диска 2"
        if (!devices || !devices->IsConfigured(d)) continue;
        // A drive that has not answered is not waited for: it is in error until it answers.
        if (!devices->IsReadable(d)) {
            devices->SetError(d, devices->IsAnswering(d) ? sys::NotReady : sys::NotAnswering);
            continue;
        }
        TDateTime first = 0, last = 0;
        if (DiskJournal &&
            !DiskJournal->Disks().FindTimes(devices->GetName(d), devices->GetSerial(d), first, last)) {
            DiskJournal->LogDiskInserted(d);
        }
    }
}

// The hang guard, when it is wanted: WatchDog watches this process and starts the Recorder
// again should its window stop answering.
void TFormKZ310Recorder::StartWatchDog() {
    if (!ProgramOptions->WatchForHang) return;
    sys::startProgram("WatchDog", {fmt::format("{:x}", ::getpid())});
}

void TFormKZ310Recorder::FillChannelRows() {
    auto* recorder = RecorderKZ310.load();
    const int count = recorder ? ChannelSourceCount.load() : 0;
    StatusLamps->SetChannelCount(count);
    for (int i = 0; i < count; ++i) {
        auto* source = ChannelSources[static_cast<std::size_t>(i)].load();
        (void)source;
        ChannelsGrid1->AddChannel();
        SetChannelState(i, false, false, false);
    }
}

void TFormKZ310Recorder::MarkBoardsWithoutDevice() {
    auto* recorder = RecorderKZ310.load();
    if (!recorder) return;
    for (int j = 0; j < recorder->BoardCount; ++j) {
        auto& board = recorder->Boards[static_cast<std::size_t>(j)];
        if (!board || board->HasDevice()) continue;
        // Told once for a slot: the boards opened again only redraw its channels.
        if (!BoardOffTold[static_cast<std::size_t>(j)]) {
            BoardOffTold[static_cast<std::size_t>(j)] = true;
            PostAlert((Text(10367) + QString::number(j + 1) + Text(10368)).toStdString(), SevError);
        }
        for (int k = 4 * j; k < 4 * j + 4; ++k) {
            if (auto* source = ChannelSources[static_cast<std::size_t>(k)].load()) source->Present = false;
            SetChannelState(k, false, false, true);
        }
    }
}

}  // namespace kv
