// The recording-control page: the channel grid, the selected channel's next record and its
// recent records, and listening to one channel directly on the board output.
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>

#include "controls/channelsgrid.h"
#include "engine/boards.h"
#include "engine/gui.h"
#include "engine/options.h"
#include "engine/sources.h"
#include "foundation/record.h"
#include "platform/clock.h"
#include "recorder/copyqueuepage.h"
#include "recorder/mainwindow.h"
#include "recorder/statuslamps.h"
#include "recorder/texts.h"
#include "recorder/userrights.h"

namespace kv {

namespace {
TSourceBase* SourceAt(int index) {
    if (index < 0 || index >= MaxChannels) return nullptr;
    return ChannelSources[static_cast<std::size_t>(index)].load();
}
QString LongTime(double t) { return QString::fromStdString(formatLongTime(t)); }
}  // namespace

std::optional<ChannelRow> TSourceRows::Row(int row) const {
    auto* source = SourceAt(row);
    if (!source) return std::nullopt;
    ChannelRow r;
    r.Name = std::to_string(ProgramOptions ? ProgramOptions->GlobalChannelNumber(row) : row + 1) +
             ": " + source->Header.ChannelName;
    r.Present = source->Present;
    r.Telemetry = source->Header.DataType != 0;
    r.StartByLevel = source->StartByLevel;
    r.Recording = source->Recording;
    r.Alarm = source->Alarm;
    r.Level = source->Level;
    return r;
}

void TFormKZ310Recorder::DeliverMessage(const TGUIMessage& m) {
    switch (m.Type) {
        case GuiType::Level:
            ChannelsGrid1->SetLevel(m.Source, m.Level);
            break;
        case GuiType::ChannelState:
            SetChannelState(m.Source, m.Recording, m.Direct, m.Alarm);
            break;
        case GuiType::HistoryChanged:
            if (ChannelsGrid1->currentRow() == m.Source) UpdateHistory();
            break;
        case GuiType::GoodCopy:
        case GuiType::BadCopy:
        case GuiType::CopyCaption:
        case GuiType::CopyProgress:
            if (CopyQueuePage) CopyQueuePage->Deliver(m);
            break;
    }
}

void TFormKZ310Recorder::SetChannelState(int index, bool recording, bool directControl, bool alarm) {
    if (!RecorderKZ310.load()) return;
    auto* source = SourceAt(index);
    if (source && !source->Present) alarm = true;
    ChannelsGrid1->SetState(index, recording, alarm);
    StatusLamps->SetChannel(index, {true, recording, directControl, alarm});
}

void TFormKZ310Recorder::ChannelsGrid1SelectCell(int row) {
    auto* source = SourceAt(row);
    if (!source) return;
    {
        std::lock_guard lock(source->HeaderLock);
        RichEdit2->setPlainText(QString::fromStdString(RecordDescription(source->Header)));
    }
    if (CheckBoxDirectControl->checkState() == Qt::PartiallyChecked) {
        DirectControlChannel = row;
        DirectControlTimer.start();  // the last of quick moves is heard
    } else {
        SyncingDirectControl = true;
        CheckBoxDirectControl->setCheckState(row == DirectControlChannel ? Qt::Checked : Qt::Unchecked);
        SyncingDirectControl = false;
    }
    UpdateHistory();
}

void TFormKZ310Recorder::UpdateHistory() {
    const int row = ChannelsGrid1->currentRow();
    auto* source = SourceAt(row);
    if (!source) return;
    // Lines keep a copy of what they show, so a history that drops items leaves none dangling.
    const QString selected = ListBoxHistory->currentItem()
                                 ? ListBoxHistory->currentItem()->data(Qt::UserRole).toString()
                                 : QString();
    ListBoxHistory->clear();
    {
        std::lock_guard lock(source->History.Lock);
        for (const auto& item : source->History.Items) {
            QString line = LongTime(item.Start);
            line += item.End != 0 ? " (" + LongTime(item.End - item.Start) + ")" : Text(10379);
            auto* entry = new QListWidgetItem(line, ListBoxHistory);
            entry->setData(Qt::UserRole, QString::fromStdString(item.FileName));
            if (!selected.isEmpty() && selected == entry->data(Qt::UserRole).toString()) {
                ListBoxHistory->setCurrentItem(entry);
            }
        }
    }
    LabelHistory->setText(Text(10380) + QString::number(ProgramOptions->GlobalChannelNumber(row)));
}

void TFormKZ310Recorder::CheckBoxDirectControlClick() {
    auto* recorder = RecorderKZ310.load();
    const int row = ChannelsGrid1->currentRow();
    // Nobody hears a channel without the right, whatever reached the box.
    if (CheckBoxDirectControl->checkState() != Qt::Unchecked && !ProgramOptions->CanListenChannels()) {
        CheckBoxDirectControl->setCheckState(Qt::Unchecked);
    }
    switch (CheckBoxDirectControl->checkState()) {
        case Qt::Unchecked:
            if (SyncingDirectControl) break;
            DirectControlChannel = -1;
            ChannelsGrid1->SetDirectControlID(-1);
            if (recorder) recorder->ClearDirectControl();
            ActionDirectControl->setChecked(false);
            break;
        case Qt::Checked:
            if (SyncingDirectControl || row == DirectControlChannel || row < 0) break;
            DirectControlChannel = row;
            ChannelsGrid1->SetDirectControlID(row);
            if (recorder) recorder->SetDirectControl(row);
            ActionDirectControl->setChecked(true);
            break;
        case Qt::PartiallyChecked:
            if (row < 0) break;
            DirectControlChannel = row;
            ChannelsGrid1->SetDirectControlID(row);
            if (recorder) recorder->SetDirectControl(row);
            ActionDirectControl->setChecked(true);
            break;
    }
    RepaintChannelLamps();
}

void TFormKZ310Recorder::RepaintChannelLamps() {
    for (int i = 0; i < ChannelSourceCount; ++i) {
        if (auto* s = SourceAt(i)) SetChannelState(i, s->Recording, i == DirectControlChannel, s->Alarm);
    }
}

void TFormKZ310Recorder::ActionDirectControlExecute() {
    if (ActionDirectControl->isChecked() && !RequireRight(RightListenChannels, this)) {
        ActionDirectControl->setChecked(false);
        return;
    }
    CheckBoxDirectControl->setCheckState(ActionDirectControl->isChecked() ? Qt::Checked : Qt::Unchecked);
    CheckBoxDirectControlClick();
}

}  // namespace kv
