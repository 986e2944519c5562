// What the main thread learns by polling: the one-, five-second and hourly timers, and the
// operator's activity for the automatic logout.
#include <QEvent>
#include <QHelpEvent>
#include <QSlider>
#include <QToolTip>

#include "controls/channelsgrid.h"
#include "engine/boards.h"
#include "engine/device.h"
#include "engine/gui.h"
#include "engine/options.h"
#include "engine/threadplayback.h"
#include "platform/sysinfo.h"
#include "recorder/archivepage.h"
#include "recorder/mainwindow.h"
#include "recorder/memorywarning.h"
#include "recorder/playbackbar.h"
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
        case QEvent::ToolTip:
            if (watched == PlayProgressSlider) {
                // The record being played and where it stands.
                TThreadPlayBack* playback = PlaybackThread;
                const QString hint = playback ? QString::fromStdString(playback->GetHintText()) : QString();
                if (hint.isEmpty()) {
                    QToolTip::hideText();
                } else {
                    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), hint, PlayProgressSlider);
                }
                return true;
            }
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
        if (ProgramOptions->IsLoggedIn()) ActionUserLogoutExecute();
        sys::setScreenSaver(true);
    }
    if (Engine) {
        const bool reopen = RecorderKZ310.load() && RecorderKZ310.load()->DriverRestartRequested;
        // The playback thread goes with the old boards: the record playing stops first, and
        // the list loses its play mark.
        if (reopen && PlaybackBar) PlaybackBar->ActionStopExecute();
        Engine->OneSecondTick();
        if (reopen) {
            ChannelsGrid1->RemoveChannels();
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
    RepaintChannelLamps();
}

}  // namespace kv
