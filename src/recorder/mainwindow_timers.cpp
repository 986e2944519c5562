// What the main thread learns by polling: the one-, five-second and hourly timers, and the
// operator's activity for the automatic logout.
#include <QEvent>

#include "controls/channelsgrid.h"
#include "engine/boards.h"
#include "engine/device.h"
#include "engine/gui.h"
#include "engine/options.h"
#include "platform/sysinfo.h"
#include "recorder/archivepage.h"
#include "recorder/mainwindow.h"
#include "recorder/memorywarning.h"
#include "recorder/statuslamps.h"

namespace kv {

bool TFormKZ310Recorder::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
            ActivitySeen = true;
            break;
        default:
            break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TFormKZ310Recorder::OneSecondTimer() {
    if (Starting || ClosingNow) return;
    if (ActivitySeen) {
        RecentActivity = true;
        LogoffCountdown = ProgramOptions->LogoffMinutes;  // held in seconds
        ActivitySeen = false;
    } else if (--LogoffCountdown == 0) {
        if (ProgramOptions->IsLoggedIn()) Logout();
        sys::setScreenSaver(true);
    }
    if (Engine) {
        const bool reopen = RecorderKZ310.load() && RecorderKZ310.load()->DriverRestartRequested;
        Engine->OneSecondTick();
        if (reopen) {
            ChannelsGrid1->setRowCount(0);
            FillChannelRows();
            if (ArchivePage) ArchivePage->FillChannelList();  // the new boards' channels
            MarkBoardsWithoutDevice();
        }
    }
}

void TFormKZ310Recorder::FiveSecondTimer() {
    if (Starting || ClosingNow) return;
    if (Engine) Engine->FiveSecondTick();
    UpdateDevicePanels();
}

void TFormKZ310Recorder::OneHourTimer() {
    if (ClosingNow) return;
    if (Engine) Engine->HourlyTick();
    if (FormMemoryWarning) FormMemoryWarning->ShowIfLow();
}

void TFormKZ310Recorder::VolumeSetTimerTimer() {
    auto* recorder = RecorderKZ310.load();
    if (!recorder || !recorder->Boards[0]) return;
    recorder->Boards[0]->SetVolume(VolumeTrackBar->value());
}

void TFormKZ310Recorder::DirectControlTimerTimer() {
    auto* recorder = RecorderKZ310.load();
    if (!recorder || !ProgramOptions->CanListenChannels()) return;
    recorder->SetDirectControl(DirectControlChannel);
    ChannelsGrid1->SetDirectControlID(DirectControlChannel);
}

}  // namespace kv
