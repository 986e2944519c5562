// The channel page of the settings dialog: one tab per board slot, four channel tabs, and the
// settings of the channel shown. Putting a value into a control runs that control's handler
// whenever the shown value changes, so the copy takes the quantisation that is displayed
// (a gain between two steps becomes the code of its step).
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabBar>

#include "controls/icons.h"
#include "engine/gaintable.h"
#include "engine/myregistry.h"
#include "foundation/record.h"
#include "recorder/options.h"
#include "recorder/optionsstrings.h"
#include "ui_options.h"

namespace kv {

namespace {

constexpr int NameChars = 31;
constexpr int AutoNoteChars = 127;
constexpr int StartLenStepMs = 7;  // StartLen counts in steps of 7 ms

}  // namespace

TChannelOptions& TFormOptions::Channel() {
    return Board().Channel[static_cast<std::size_t>(CurrentChannel)];
}
TBoardOptions& TFormOptions::Board() {
    return EditedOptions->Board[static_cast<std::size_t>(CurrentBoard)];
}

QString TFormOptions::ChannelListCaption(int n) const {
    const auto& channel = EditedOptions->Board[static_cast<std::size_t>(n / ChannelsPerBoard)]
                              .Channel[static_cast<std::size_t>(n % ChannelsPerBoard)];
    return QString::number(EditedOptions->GlobalChannelNumber(n)) + ": " +
           QString::fromStdString(channel.Name);
}

void TFormOptions::ConnectChannelPage() {
    ui_->LabelChannelsList->setText(QStr(OStr::ChannelsList));
    ui_->LabelCompMethod->setText(QStr(OStr::Compression));
    ui_->LabelPreRecord->setText(QStr(OStr::PreRecord));
    ui_->CheckBoxLevelStart->setText(QStr(OStr::LevelStart));
    ui_->ComboBoxStartLevel->addItems(QStr(OStr::StartLevelItems).split('\n'));
    ui_->LabelStartLen->setText(QStr(OStr::StartLen));
    ui_->LabelStopLen->setText(QStr(OStr::StopLen));
    ui_->CheckBoxAGC->setText(QStr(OStr::Agc));
    ui_->LabelGain->setText(QStr(OStr::Gain));
    ui_->LabelDaysToStore->setText(QStr(OStr::DaysToStore));
    ui_->CheckBoxSplit->setText(QStr(OStr::Split));
    ui_->LabelSplitMin->setText(QStr(OStr::SplitMin));
    ui_->LabelOverlapSec->setText(QStr(OStr::OverlapSec));
    ui_->LabelTimeOut->setText(QStr(OStr::TimeOut));
    ui_->LabelChanType->setText(QStr(OStr::ChanType));
    ui_->LabelCOMSpeed->setText(QStr(OStr::ComSpeed));
    ui_->ComboBoxCOMSpeed->addItems({"-", "1200", "2400", "4800", "9600", "19200"});
    ui_->LabelChannelName->setText(QStr(OStr::ChannelName));
    ui_->LabelAutoNote->setText(QStr(OStr::AutoNote));
    ui_->ButtonForAll->setText(QStr(OStr::ForAllChannels));
    ui_->ButtonForAll->setStatusTip(QStr(OStr::ForAllHint));
    ui_->ButtonForAll->setVisible(false);
    for (int c = 0; c < ChannelsPerBoard; ++c) ui_->TabControlChannels->addTab(QString());

    connect(ui_->TabControlBoards, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0 && EditedOptions) BoardTabChange(index);
    });
    connect(ui_->TabControlChannels, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0 && EditedOptions) ChannelTabChange(index);
    });
    connect(ui_->ListBoxKZ310Channels, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        ChannelListClick(ui_->ListBoxKZ310Channels->row(item));
    });
    connect(ui_->ComboBoxCompMethod, &QComboBox::activated, this, [this](int item) {
        if (!EditedOptions) return;
        int allowed = 0;
        for (int c = 1; c < CompressionCount; ++c) {
            if (!ModelCompressionSupport[Board().BoardModel][c]) continue;
            if (allowed++ == item) Board().CompressionMethod = static_cast<std::uint8_t>(c);
        }
        ui_->ButtonForAll->setText(QStr(OStr::ForAllBoards));
        ui_->ButtonForAll->setVisible(true);
    });
    connect(ui_->SpinEditPreRecord, &QSpinBox::valueChanged, this, [this](int seconds) {
        if (!EditedOptions) return;
        Board().PrerecordSec = seconds;
        ChannelChanged();
    });

    // Each channel control stores its value and shows the apply-to-all button.
    const auto store = [this](auto apply) {
        return [this, apply](auto value) {
            if (!EditedOptions) return;
            apply(Channel(), value);
            ChannelChanged();
        };
    };
    connect(ui_->CheckBoxLevelStart, &QCheckBox::toggled, this, store([this](TChannelOptions& ch, bool on) {
        ch.StartByLevel = on;
        ShowChannelEnables();
        UpdateChannelIcons();
    }));
    connect(ui_->ComboBoxStartLevel, &QComboBox::activated, this,
            store([](TChannelOptions& ch, int item) { ch.StartLevel = item; }));
    connect(ui_->SpinEditStartLen, &QSpinBox::valueChanged, this,
            store([](TChannelOptions& ch, int ms) { ch.StartLen = ms / StartLenStepMs; }));
    connect(ui_->SpinEditStopLen, &QSpinBox::valueChanged, this,
            store([](TChannelOptions& ch, int seconds) { ch.StopLen = seconds; }));
    connect(ui_->CheckBoxAGC, &QCheckBox::toggled, this,
            store([](TChannelOptions& ch, bool on) { ch.AGC = on; }));
    connect(ui_->SpinEditGain, &QSpinBox::valueChanged, this,
            store([](TChannelOptions& ch, int db) { ch.RecordGain = GainCodeOfDb(db); }));
    connect(ui_->SpinEditDaysToStore, &QSpinBox::valueChanged, this,
            store([](TChannelOptions& ch, int days) { ch.DaysToStore = days; }));
    connect(ui_->CheckBoxSplit, &QCheckBox::toggled, this, store([this](TChannelOptions& ch, bool on) {
        ch.SplitFiles = on;
        ShowChannelEnables();
    }));
    connect(ui_->SpinEditSplitMin, &QSpinBox::valueChanged, this,
            store([](TChannelOptions& ch, int minutes) { ch.SplitMinutes = minutes; }));
    connect(ui_->SpinEditOverlapSec, &QSpinBox::valueChanged, this,
            store([](TChannelOptions& ch, int seconds) { ch.OverlapSeconds = seconds; }));
    connect(ui_->SpinEditTimeOut, &QSpinBox::valueChanged, this,
            store([](TChannelOptions& ch, int minutes) { ch.TimeoutSeconds = minutes * 60; }));
    connect(ui_->ComboBoxChanType, &QComboBox::activated, this, store([this](TChannelOptions& ch, int item) {
        ch.Type = static_cast<std::uint8_t>(item);
        // A telemetry channel always has a speed; a voice channel has none.
        ch.COMSpeed = ch.Type == 1 ? std::max(ch.COMSpeed, 1) : 0;
        ui_->ComboBoxCOMSpeed->setCurrentIndex(ch.COMSpeed);
        ShowChannelEnables();
        UpdateChannelIcons();
    }));
    // The speed is each channel's own: no apply-to-all copies it, so it does not offer one.
    connect(ui_->ComboBoxCOMSpeed, &QComboBox::activated, this, [this](int item) {
        if (!EditedOptions) return;
        auto& ch = Channel();
        ch.COMSpeed = ch.Type == 1 ? std::max(item, 1) : 0;
        ui_->ComboBoxCOMSpeed->setCurrentIndex(ch.COMSpeed);
    });
    connect(ui_->EditChannelName, &QLineEdit::textChanged, this, store([this](TChannelOptions& ch, const QString& text) {
        ch.Name = CutToChars(text.toStdString(), NameChars);
        const int line = CurrentBoard * ChannelsPerBoard + CurrentChannel;
        if (auto* item = ui_->ListBoxKZ310Channels->item(line)) item->setText(ChannelListCaption(line));
    }));
    connect(ui_->MemoAutoNote, &QPlainTextEdit::textChanged, this, [this] {
        if (!EditedOptions) return;
        QString text = ui_->MemoAutoNote->toPlainText();
        if (text.size() > AutoNoteChars) {
            text.truncate(AutoNoteChars);
            const QSignalBlocker blocker(ui_->MemoAutoNote);
            ui_->MemoAutoNote->setPlainText(text);
            ui_->MemoAutoNote->moveCursor(QTextCursor::End);
        }
        Channel().AutoNote = CutToChars(text.toStdString(), AutoNoteChars);
        ChannelChanged();
    });
    connect(ui_->ButtonForAll, &QPushButton::clicked, this, [this] { ButtonForAllClick(); });
}

void TFormOptions::ChannelChanged() {
    if (!loading_) ui_->ButtonForAll->setVisible(true);
}

void TFormOptions::RebuildBoards() {
    QTabBar* tabs = ui_->TabControlBoards;
    const int slotCount = EditedOptions->NumberOfBoards;
    {
        const QSignalBlocker blocker(tabs);
        while (tabs->count() > slotCount) tabs->removeTab(tabs->count() - 1);
        while (tabs->count() < slotCount)
            tabs->addTab(QStr(OStr::BoardTab) + QString::number(tabs->count() + 1));
    }
    // A tab bar that is not shown keeps its old size for the layout: tell it.
    tabs->updateGeometry();
    ui_->BoardColumn->invalidate();
    const QSignalBlocker blocker(ui_->ListBoxKZ310Channels);
    ui_->ListBoxKZ310Channels->clear();
    for (int n = 0; n < slotCount * ChannelsPerBoard; ++n)
        ui_->ListBoxKZ310Channels->addItem(ChannelListCaption(n));
    SelectChannelLine();
}

void TFormOptions::NumBoardsChanged(int value) {
    if (!EditedOptions) return;
    EditedOptions->NumberOfBoards = value;
    const int shown = ui_->TabControlBoards->currentIndex();
    RebuildBoards();
    // The board shown went with the slotCount removed: show the last one left.
    if (shown >= value) {
        ui_->TabControlBoards->setCurrentIndex(value - 1);
        BoardTabChange(value - 1);
    }
}

void TFormOptions::BoardTabChange(int index) {
    if (!EditedOptions || index < 0 || index >= EditedOptions->NumberOfBoards) return;
    CurrentBoard = index;
    for (int c = 0; c < ChannelsPerBoard; ++c) {
        ui_->TabControlChannels->setTabText(
            c, QStr(OStr::ChannelTab) +
                   QString::number(EditedOptions->GlobalChannelNumber(CurrentBoard * ChannelsPerBoard + c)));
    }
    FillCompressionList();
    {
        const QSignalBlocker blocker(ui_->TabControlChannels);
        ui_->TabControlChannels->setCurrentIndex(CurrentChannel);
    }
    ChannelTabChange(CurrentChannel);
}

void TFormOptions::ChannelTabChange(int index) {
    if (!EditedOptions) return;
    CurrentChannel = index;
    ShowChannelSettings();
    SelectChannelLine();
}

void TFormOptions::SelectChannelLine() {
    const int line = CurrentBoard * ChannelsPerBoard + CurrentChannel;
    if (ui_->ListBoxKZ310Channels->currentRow() != line) {
        const QSignalBlocker blocker(ui_->ListBoxKZ310Channels);
        ui_->ListBoxKZ310Channels->setCurrentRow(line);
    }
}

void TFormOptions::ChannelListClick(int row) {
    if (!EditedOptions || row < 0) return;
    const int board = row / ChannelsPerBoard;
    CurrentChannel = row % ChannelsPerBoard;
    if (board != ui_->TabControlBoards->currentIndex()) {
        const QSignalBlocker blocker(ui_->TabControlBoards);
        ui_->TabControlBoards->setCurrentIndex(board);
    }
    BoardTabChange(board);
}

void TFormOptions::FillCompressionList() {
    QComboBox* combo = ui_->ComboBoxCompMethod;
    combo->clear();
    const TBoardOptions& board = Board();
    int selected = -1;
    for (int c = 1; c < CompressionCount; ++c) {
        if (!ModelCompressionSupport[board.BoardModel][c]) continue;
        // A stored format the model does not record stays stored, and no other is shown
        // in its place.
        if (c == board.CompressionMethod) selected = combo->count();
        combo->addItem(QString::fromUtf8(CompressionTable[static_cast<std::size_t>(c)].Name));
    }
    combo->setCurrentIndex(selected);
}

void TFormOptions::ShowChannelSettings() {
    const bool wasLoading = loading_;
    loading_ = true;
    const TChannelOptions& ch = Channel();
    ui_->SpinEditPreRecord->setValue(Board().PrerecordSec);
    ui_->CheckBoxLevelStart->setChecked(ch.StartByLevel);
    ui_->SpinEditStartLen->setValue(ch.StartLen * StartLenStepMs);
    ui_->SpinEditStopLen->setValue(ch.StopLen);
    ui_->CheckBoxAGC->setChecked(ch.AGC);
    ui_->SpinEditGain->setValue(GainDbOfCode(ch.RecordGain));
    ui_->SpinEditDaysToStore->setValue(ch.DaysToStore);
    ui_->CheckBoxSplit->setChecked(ch.SplitFiles);
    ui_->SpinEditSplitMin->setValue(ch.SplitMinutes);
    ui_->SpinEditOverlapSec->setValue(ch.OverlapSeconds);
    ui_->SpinEditTimeOut->setValue(ch.TimeoutSeconds / 60);
    ui_->EditChannelName->setText(QString::fromStdString(ch.Name));
    ui_->MemoAutoNote->setPlainText(QString::fromStdString(ch.AutoNote));
    ui_->ComboBoxChanType->setCurrentIndex(ch.Type);
    if (Channel().Type == 1 && Channel().COMSpeed == 0) Channel().COMSpeed = 1;
    ui_->ComboBoxCOMSpeed->setCurrentIndex(Channel().Type == 1 ? Channel().COMSpeed : 0);
    ShowChannelEnables();
    UpdateChannelIcons();
    loading_ = wasLoading;
}

void TFormOptions::ShowChannelEnables() {
    const TChannelOptions& ch = Channel();
    // Only a board's first channel can carry telemetry.
    ui_->ComboBoxChanType->setEnabled(CurrentChannel == 0);
    ui_->ComboBoxCOMSpeed->setEnabled(ch.Type == 1);
    ui_->SpinEditSplitMin->setEnabled(ch.SplitFiles);
    ui_->SpinEditOverlapSec->setEnabled(ch.SplitFiles);
    QComboBox* level = ui_->ComboBoxStartLevel;
    level->setEnabled(ch.StartByLevel);
    ui_->SpinEditStartLen->setEnabled(ch.StartByLevel);
    ui_->SpinEditStopLen->setEnabled(ch.StartByLevel);
    if (ch.StartByLevel) {
        level->setEditable(false);
        level->setCurrentIndex(ch.StartLevel);
    } else {
        // A channel started by its contact shows that in place of a level.
        level->setEditable(true);
        level->setCurrentIndex(-1);
        level->setEditText(QStr(OStr::ByContact));
    }
}

void TFormOptions::UpdateChannelIcons() {
    for (int c = 0; c < ChannelsPerBoard; ++c) {
        const auto& ch = Board().Channel[static_cast<std::size_t>(c)];
        const char* icon = ch.Type == 1 ? "tel22" : ch.StartByLevel ? "louder22" : "none22";
        ui_->TabControlChannels->setTabIcon(c, ControlsIcon(icon));
    }
}

void TFormOptions::ButtonForAllClick() {
    if (!EditedOptions) return;
    if (ui_->ButtonForAll->text() == QStr(OStr::ForAllChannels)) {
        for (auto& ch : Board().Channel) ch.CopyFrom(Channel());
        ui_->ButtonForAll->setText(QStr(OStr::ForAllBoards));
        UpdateChannelIcons();
        return;
    }
    for (int b = 0; b < EditedOptions->NumberOfBoards; ++b)
        EditedOptions->Board[static_cast<std::size_t>(b)].CopyFrom(Board());
    ui_->ButtonForAll->setText(QStr(OStr::ForAllChannels));
    ui_->ButtonForAll->setVisible(false);
}

}  // namespace kv
