#include "recorder/playbackbar.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QCheckBox>
#include <QSlider>
#include <QTabWidget>
#include <QToolBar>

#include "controls/filefindlistview.h"
#include "controls/helphook.h"
#include "engine/options.h"
#include "engine/threadplayback.h"
#include "recorder/archivepage.h"
#include "recorder/mainwindow.h"

namespace kv {

namespace {

// Nothing plays a record for a user without the right to listen to records, whatever
// state the buttons are in.
bool MayListen() { return ProgramOptions && ProgramOptions->CanListenRecords(); }

bool Within(const QWidget* widget, const QWidget* focus) {
    return widget && focus && (focus == widget || widget->isAncestorOf(focus));
}

}  // namespace

TPlaybackBar::TPlaybackBar(Controls controls, QObject* parent) : QObject(parent), c_(std::move(controls)) {
    connect(c_.Play, &QAction::triggered, this, &TPlaybackBar::ActionPlayExecute);
    connect(c_.Pause, &QAction::triggered, this, &TPlaybackBar::ActionPauseExecute);
    connect(c_.Stop, &QAction::triggered, this, &TPlaybackBar::ActionStopExecute);
    connect(c_.Next, &QAction::triggered, this, &TPlaybackBar::ActionNextExecute);
    connect(c_.Prev, &QAction::triggered, this, &TPlaybackBar::ActionPrevExecute);
    connect(c_.Loop, &QAction::triggered, this, &TPlaybackBar::ActionLoopExecute);
    connect(c_.AutoPlay, &QAction::triggered, this, &TPlaybackBar::UpdatePlaybackActions);
    c_.AutoPlay->setChecked(false);
    c_.Loop->setChecked(false);
    if (c_.List) {
        connect(c_.List, &TFileFindListView::SelectionChanged, this, &TPlaybackBar::FileFindListViewChange);
    }
    if (c_.History) {
        connect(c_.History, &QListWidget::itemClicked, this, &TPlaybackBar::ListBoxHistoryClick);
    }
    if (c_.Position) {
        c_.Position->setEnabled(false);
        connect(c_.Position, &QSlider::sliderPressed, this, &TPlaybackBar::SliderPressed);
        connect(c_.Position, &QSlider::sliderMoved, this, &TPlaybackBar::SliderMoved);
        connect(c_.Position, &QSlider::sliderReleased, this, &TPlaybackBar::SliderReleased);
        // A click beside the handle jumps by a page: the playback follows from there.
        connect(c_.Position, &QSlider::actionTriggered, this, [this](int action) {
            if (c_.Position->isSliderDown() || action == QAbstractSlider::SliderMove) return;
            ActionPauseExecute();
            SliderMoved(c_.Position->sliderPosition());
            ActionPlayExecute();
        });
    }
    PlaybackTimer.setInterval(500);
    connect(&PlaybackTimer, &QTimer::timeout, this, &TPlaybackBar::PlaybackTimerTimer);
    // A board that cannot play the record's compression is told in a box, not only in the
    // message window: what the operator hears next is distorted.
    TThreadPlayBack::ShowWarning = [this](const std::string& text, const std::string& caption) {
        QWidget* over = c_.Position ? c_.Position->window() : QApplication::activeWindow();
        QMessageBox box(QMessageBox::Critical, QString::fromStdString(caption),
                        QString::fromStdString(text), QMessageBox::Ok, over);
        box.exec();
    };
    UpdatePlaybackActions();
}

TPlaybackBar::~TPlaybackBar() {
    TThreadPlayBack::ShowWarning = nullptr;
}

TPlaybackBar::Active TPlaybackBar::ActiveControl() const {
    const QWidget* focus = QApplication::focusWidget();
    if (Within(c_.List, focus) || (c_.ArchiveShown && c_.ArchiveShown())) return Active::RecordList;
    if (Within(c_.History, focus)) return Active::History;
    return Active::None;
}

bool TPlaybackBar::OpenRecord(const std::string& path) {
    auto* playback = PlaybackThread;
    return playback && MayListen() && playback->Open(path);
}

void TPlaybackBar::ActionPlayExecute() {
    auto* playback = PlaybackThread;
    if (!playback) return;
    if (!MayListen()) {
        UpdatePlaybackActions();
        return;
    }
    if (!playback->IsEmpty() && !playback->IsPlaying()) {
        playback->Play();  // paused, or held at the start to play again
    } else {
        switch (ActiveControl()) {
            case Active::None:
                PlaySelection = false;
                if (playback->OpenPending() && playback->CurrentKind == PendingRecordList && c_.List &&
                    playback->CurrentIndex < c_.List->ItemCount()) {
                    c_.List->SetPlayIndex(playback->CurrentIndex);
                }
                break;
            case Active::RecordList: {
                PlaySelection = false;
                playback->CurrentKind = PendingRecordList;
                const auto rows = c_.List ? c_.List->SelectedRows() : std::vector<int>{};
                if (rows.empty()) break;
                if (rows.size() == 1) {
                    if (OpenRecord(c_.List->GetFileName(rows.front()))) {
                        playback->CurrentIndex = rows.front();
                        c_.List->SetPlayIndex(rows.front());
                    }
                    break;
                }
                PlaySelection = true;
                playback->CurrentIndex = rows.front();
                c_.List->SetPlayIndex(rows.front());
                if (!OpenRecord(c_.List->GetFileName(rows.front()))) ActionNextExecute();
                break;
            }
            case Active::History: {
                auto* line = c_.History->currentItem();
                if (!line || !line->isSelected()) return;
                PlaySelection = false;
                playback->CurrentKind = PendingHistoryList;
                if (OpenRecord(line->data(Qt::UserRole).toString().toStdString())) {
                    playback->CurrentIndex = c_.History->row(line);
                }
                break;
            }
        }
    }
    UpdatePlaybackActions();
    UpdateStatus();
}

void TPlaybackBar::ActionPauseExecute() {
    if (auto* playback = PlaybackThread) playback->Pause();
    UpdatePlaybackActions();
    UpdateStatus();
}

void TPlaybackBar::ActionStopExecute() {
    if (auto* playback = PlaybackThread) playback->Close(0);
    if (c_.List) c_.List->SetPlayIndex(-1);
    UpdatePlaybackActions();
    UpdateStatus();
}

void TPlaybackBar::Step(bool forward) {
    auto* playback = PlaybackThread;
    if (!playback) return;
    Navigating = true;
    if (playback->CurrentKind == PendingRecordList && c_.List) {
        auto* list = c_.List;
        const auto rows = list->SelectedRows();
        // A record that does not open is passed over in the same direction.
        const auto open = [this](const std::string& path) { return OpenRecord(path); };
        if (!MayListen()) {
            ActionStopExecute();
        } else if (rows.empty()) {
            playback->Close(0);
        } else if (rows.size() == 1) {
            if (c_.AutoPlay->isChecked()) {
                const int row = list->StepToPlayable(rows.front(), forward, false, open);
                list->SelectRow(row);
                if (row >= 0) {
                    list->SetPlayIndex(row);
                    playback->CurrentKind = PendingRecordList;
                    playback->CurrentIndex = row;
                } else {
                    list->SetPlayIndex(-1);
                    ActionStopExecute();
                }
            } else {
                ActionStopExecute();
            }
        } else {
            // From the record being played, which the list follows through a rescan.
            int from = list->PlayRow();
            if (from < 0) from = std::clamp(playback->CurrentIndex, -1, list->ItemCount());
            const int row = list->StepToPlayable(from, forward, true, open);
            if (row >= 0) {
                playback->CurrentKind = PendingRecordList;
                playback->CurrentIndex = row;
                list->SetPlayIndex(row);
            } else {
                ActionStopExecute();
            }
        }
    }
    Navigating = false;
    UpdatePlaybackActions();
    UpdateStatus();
}

void TPlaybackBar::ActionLoopExecute() {
    if (auto* playback = PlaybackThread) playback->LoopMode = c_.Loop->isChecked();
}

void TPlaybackBar::UpdatePlaybackActions() {
    auto* playback = PlaybackThread;
    bool play = false, pause = false, stop = false, walk = false, playing = false;
    if (playback) {
        play = true;
        if (!playback->IsEmpty()) {
            playing = playback->IsPlaying();
            pause = playing;
            stop = true;
            walk = PlaySelection || c_.AutoPlay->isChecked();
        }
    }
    const bool listen = MayListen();
    c_.Play->setEnabled(play && listen);
    c_.Pause->setEnabled(pause && listen);
    c_.Stop->setEnabled(stop && listen);
    c_.Next->setEnabled(walk && listen);
    c_.Prev->setEnabled(walk && listen);
    c_.AutoPlay->setEnabled(listen);
    c_.Loop->setEnabled(listen);
    // The board output carries either a record or a channel, not both.
    if (playing && c_.EndDirectControl) c_.EndDirectControl();
}

void TPlaybackBar::UpdateStatus() {
    auto* playback = PlaybackThread;
    if (c_.StateText) {
        c_.StateText->setText(playback ? QString::fromStdString(playback->GetStatusText()) : QString());
    }
    if (c_.StateIcon) {
        // Stop with no file open, play while playing, pause otherwise; nothing without a
        // playback thread.
        QAction* state = !playback          ? nullptr
                         : playback->IsEmpty()  ? c_.Stop
                         : playback->IsPlaying() ? c_.Play
                                                 : c_.Pause;
        const int side = c_.StateIcon->width();
        c_.StateIcon->setPixmap(state ? state->icon().pixmap(side, side) : QPixmap());
    }
    if (c_.TimeText) {
        c_.TimeText->setText(playback ? QString::fromStdString(playback->GetPositionText() + "/" +
                                                               playback->GetDurationText())
                                      : QString());
    }
}

void TPlaybackBar::PlaybackTimerTimer() {
    auto* playback = PlaybackThread;
    if (!playback) {
        if (c_.Position) c_.Position->setEnabled(false);
        UpdatePlaybackActions();
        return;
    }
    // A playback thread made again after the boards were reopened keeps the repeat switch.
    playback->LoopMode = c_.Loop->isChecked();
    if (auto* slider = c_.Position) {
        const bool open = !playback->IsEmpty();
        slider->setEnabled(open && MayListen());
        const int duration = playback->DurationSeconds;
        if (open) slider->setMaximum(duration);  // the last file's length while none is open
        const int step = slider->maximum() > 30 ? 10 : 1;
        slider->setSingleStep(step);
        slider->setPageStep(step);
        if (!slider->isSliderDown()) slider->setValue(playback->GetPositionSeconds());
    }
    UpdateStatus();
    if (playback->ReplayRequested.exchange(false)) ActionPlayExecute();
    if (playback->NextRequested.exchange(false)) ActionNextExecute();
    UpdatePlaybackActions();
}

void TPlaybackBar::FileFindListViewChange() {
    if (Navigating || (c_.ListBusy && c_.ListBusy()) || !c_.AutoPlay->isChecked()) return;
    ActionPlayExecute();
}

void TPlaybackBar::ListBoxHistoryClick() {
    auto* playback = PlaybackThread;
    auto* line = c_.History ? c_.History->currentItem() : nullptr;
    if (!playback || !line || !line->isSelected()) return;
    if (playback->SetPendingFile(line->data(Qt::UserRole).toString().toStdString(),
                                 PendingHistoryList, c_.History->row(line)) &&
        c_.Position) {
        c_.Position->update();
    }
}

void TPlaybackBar::SliderPressed() { ActionPauseExecute(); }

void TPlaybackBar::SliderMoved(int value) {
    if (!MayListen()) return;
    if (auto* playback = PlaybackThread) playback->SetPositionSeconds(value);
}

void TPlaybackBar::SliderReleased() { ActionPlayExecute(); }

}  // namespace kv

// ---- On the main window ------------------------------------------------------------------

namespace kv {

void TFormKZ310Recorder::BuildPlaybackBar() {
    TPlaybackBar::Controls c;
    c.Play = ActionPlay;
    c.Pause = ActionPause;
    c.Stop = ActionStop;
    c.Next = ActionNext;
    c.Prev = ActionPrev;
    c.AutoPlay = ActionAutoPlay;
    c.Loop = ActionLoop;
    c.Position = PlayProgressSlider;
    c.StateText = StatusPlayState;
    c.StateIcon = StatusPlayIcon;
    c.TimeText = StatusPlayTime;
    c.List = ArchivePage->FileFindListView();
    c.History = ListBoxHistory;
    c.ArchiveShown = [this] { return PageControl->currentWidget() == ArchivePage; };
    c.ListBusy = [this] { return ArchivePage->ListBusy; };
    c.EndDirectControl = [this] {
        if (CheckBoxDirectControl->checkState() == Qt::Unchecked) return;
        CheckBoxDirectControl->setCheckState(Qt::Unchecked);
        CheckBoxDirectControlClick();
    };
    PlaybackBar = new TPlaybackBar(std::move(c), this);
    ArchivePage->OnPendingTaken = [this] { PlayProgressSlider->update(); };
    ActionAutoPlay->setIcon(QIcon(QStringLiteral(":/archive/icons/autoplay.svg")));
    ActionLoop->setIcon(QIcon(QStringLiteral(":/archive/icons/loop.svg")));
    // Repeat and auto-play are also on the playback tool bar's own menu.
    if (auto* bar = findChild<QToolBar*>("ToolBar2")) {
        auto* menu = new QMenu(bar);
        menu->addAction(ActionAutoPlay);
        menu->addAction(ActionLoop);
        bar->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(bar, &QWidget::customContextMenuRequested, menu,
                [bar, menu](const QPoint& at) { menu->popup(bar->mapToGlobal(at)); });
        THelpHook::SetHelpContext(bar, TPlaybackBar::HelpContext);
    }
}

}  // namespace kv
