// How the Recorder ends: the close question, and the engine stopped in the order that loses
// nothing. A system shutdown (SIGTERM, SIGINT) closes without questions.
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QMessageBox>
#include <QSlider>
#include <QThread>

#include "engine/alerts.h"
#include "engine/disklog.h"
#include "engine/myregistry.h"
#include "engine/options.h"
#include "engine/threadcopy.h"
#include "foundation/common.h"
#include "recorder/archivepage.h"
#include "recorder/mainwindow.h"
#include "recorder/playbackbar.h"
#include "recorder/texts.h"

namespace kv {

void TFormKZ310Recorder::SystemShutdown() {
    // A question open now is answered with Cancel: its own event loop would keep the station
    // from ending.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible()) dialog->reject();
    }
    if (Starting) {
        // Half-started objects are not torn down under the start: it ends first, then closes.
        ShutdownAfterStart = true;
        return;
    }
    SystemShutdownPending = true;
    close();
}

void TFormKZ310Recorder::ExitExecute() { close(); }

bool TFormKZ310Recorder::FormCloseQuery() {
    if (SystemShutdownPending) {
        // The queue file must be restored before the station may end, or copies are lost.
        for (int i = 0; i < 1200 && !CopyQueueLoaded; ++i) {
            QApplication::processEvents();
            QThread::msleep(100);
        }
        return true;
    }
    if (Starting) return false;
    if (!CopyQueueLoaded &&
        QMessageBox::question(this, Text(10370), Text(10369)) != QMessageBox::Yes) {
        return false;
    }
    if (ProgramOptions->CanExit()) {
        return QMessageBox::question(this, Text(10370), Text(10371)) == QMessageBox::Yes;
    }
    QMessageBox::critical(this, Text(10373), Text(10372));
    return false;
}

void TFormKZ310Recorder::closeEvent(QCloseEvent* event) {
    if (Closed) {
        event->accept();
        return;
    }
    if (!FormCloseQuery()) {
        RestartRequested = false;  // a refused close takes the restart back
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
    QApplication::quit();
    // Closed before the event loop ran (a shutdown at the end of the start): the loop ends as
    // soon as it begins.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void TFormKZ310Recorder::FormClose() {
    if (Closed) return;
    Closed = ClosingNow = true;
    for (auto* t : {&OneSecond, &FiveSecond, &OneHour, &VolumeSetTimer, &DirectControlTimer,
                    &DiskIconFlashTimer, &Eject1Timer, &Eject2Timer}) {
        t->stop();
    }
    if (PlaybackBar) PlaybackBar->PlaybackTimer.stop();
    AlertMinSeverity = 15;  // nothing more is queued for the message window
    // Each step runs whatever the one before it did.
    if (ArchivePage) ArchivePage->FreeDriveList();
    if (DiskJournal) DiskJournal->LogEvent(Text(10350).toStdString());
    try {
        Engine.reset();  // stops recording without losing a byte, then the threads
    } catch (...) {
    }
    Bus.reset();
    try {
        TMyRegistry registry(RecorderKey);
        if (registry.OpenSubKey("Interface")) registry.WriteInteger("Volume", VolumeTrackBar->value());
    } catch (...) {
    }
}

}  // namespace kv
