// The Recorder's other windows, made once with the main window and opened from its actions:
// the copy-queue page, the disk journal, storage statistics, memory, time setup, and login
// with the rights that follow the user.
#include <QAction>
#include <QCheckBox>
#include <QMenuBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "controls/clockface.h"
#include "engine/options.h"
#include "recorder/archivepage.h"
#include "recorder/copyqueuepage.h"
#include "recorder/disklogview.h"
#include "recorder/login.h"
#include "recorder/mainwindow.h"
#include "recorder/meminfo.h"
#include "recorder/memorywarning.h"
#include "recorder/playbackbar.h"
#include "recorder/storagestat.h"
#include "recorder/timesetup.h"
#include "recorder/userrights.h"

namespace kv {

void TFormKZ310Recorder::BuildWindows() {
    CopyQueuePage = new TCopyQueuePage(TabSheetCopyQueue);
    auto* layout = new QVBoxLayout(TabSheetCopyQueue);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(CopyQueuePage);
    PageControl->setTabEnabled(PageControl->indexOf(TabSheetCopyQueue), true);

    FormDiskLog = new TFormDiskLog(this);
    FormStorageStat = new TFormStorageStat(this);
    FormMemInfo = new TFormMemInfo(this);
    FormMemoryWarning = new TFormMemoryWarning(this);
    FormTimeSetup = new TFormTimeSetup(this);
    FormLogin = new TFormLogin(this);
    BuildQuickSetup();
    // A logout that takes the right away closes the journals without a trace.
    SetRequiredRight(FormDiskLog, RightViewJournal);

    for (auto* a : {ActionUserLogin, ActionViewMemInfo, ActionSetupTime, ActionDriveStat}) {
        a->setEnabled(true);
    }
    ActionViewMemInfo->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M));
    addAction(ActionViewMemInfo);
    connect(ActionViewMemInfo, &QAction::triggered, this, [] { FormMemInfo->exec(); });
    connect(ActionSetupTime, &QAction::triggered, this, [] { FormTimeSetup->exec(); });
    // A double click on the clock face sets the clock too.
    if (auto* clock = findChild<TKvClock*>("KvClock1"))
        connect(clock, &TKvClock::DoubleClicked, ActionSetupTime, &QAction::trigger);
    connect(ActionDriveStat, &QAction::triggered, this, [this] { FormStorageStat->show(); });
    connect(ActionUserLogin, &QAction::triggered, this, &TFormKZ310Recorder::ActionUserLoginExecute);
    connect(ActionUserLogout, &QAction::triggered, this, &TFormKZ310Recorder::ActionUserLogoutExecute);
    if (auto* journal = menuBar()->findChild<QAction*>("ShowDiskLog")) {
        journal->setEnabled(true);
        connect(journal, &QAction::triggered, this, &TFormKZ310Recorder::ShowDiskLogClick);
    }
}

void TFormKZ310Recorder::ActionUserLoginExecute() {
    UserLoginExecute(*FormLogin, *ProgramOptions, ActionUserLogin, ActionUserLogout,
                     [this] { ApplyUserRights(); });
}

void TFormKZ310Recorder::ShowDiskLogClick() {
    if (RequireRight(RightViewJournal, this)) FormDiskLog->ShowDiskLog();
}

void TFormKZ310Recorder::ActionUserLogoutExecute() {
    UserLogoutExecute(*ProgramOptions, ActionUserLogin, ActionUserLogout,
                      [this] { ApplyUserRights(); });
}

void TFormKZ310Recorder::ApplyUserRights() {
    TRightsTargets t;
    t.Setup = {EditOptions, MenuFastChannelSetup};
    t.DirectControl = CheckBoxDirectControl;
    t.ListenChannelsWidgets = {CheckBoxDirectControl->parentWidget()};
    t.ListenChannelsActions = {ActionDirectControl};
    t.EndDirectControl = [this] {
        CheckBoxDirectControl->setCheckState(Qt::Unchecked);
        CheckBoxDirectControlClick();
    };
    // Straight to the bar: the stop action may already be disabled.
    t.StopPlayback = [this] { PlaybackBar->ActionStopExecute(); };
    t.Playback = {ActionPlay, ActionStop, ActionPause, ActionNext, ActionPrev, ActionAutoPlay, ActionLoop};
    t.Pages = PageControl;
    t.CopyQueuePage = TabSheetCopyQueue;
    t.MainPage = TabSheetMain;
    kv::ApplyUserRights(*ProgramOptions, t);
    if (CopyQueuePage) CopyQueuePage->SetCanControl(ProgramOptions->CanControlCopyQueue());
    if (ArchivePage) ArchivePage->ApplyComplexFilterRight(ProgramOptions->CanUseComplexFilter());
    // The playback buttons as the playback stands, within the right.
    if (PlaybackBar) PlaybackBar->UpdatePlaybackActions();
}

}  // namespace kv
