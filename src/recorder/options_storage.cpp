// The storage page of the settings dialog: which devices take records, the hard disk's record
// drives with their reserves, and the two removable drives.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>

#include <cctype>
#include <chrono>

#include "foundation/common.h"
#include "platform/station.h"
#include "platform/volume.h"
#include "platform/volume_state.h"
#include "recorder/options.h"
#include "recorder/optionsstrings.h"
#include "ui_options.h"

namespace kv {

namespace {

constexpr std::int64_t MiB = 1024 * 1024;

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
std::string RootOf(char letter) { return std::string(1, letter) + ":\\"; }

bool Ticked(QListWidget* list, int row) {
    auto* item = list->item(row);
    return item && item->checkState() == Qt::Checked;
}
void Tick(QListWidget* list, int row, bool on) {
    if (auto* item = list->item(row)) item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}
bool Enabled(QListWidget* list, int row) {
    auto* item = list->item(row);
    return item && (item->flags() & Qt::ItemIsEnabled);
}

// The item of a combo whose drive letter is letter, or -1.
int IndexOfLetter(const std::string& letters, const std::string& drive) {
    if (drive.empty()) return -1;
    const auto at = letters.find(Lower(drive[0]));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

}  // namespace

QString TFormOptions::DriveInfoText(char letter, bool longForm) const {
    QString text = QString(QChar(Upper(letter))) + ": ";
    const auto kind = sys::driveKind(letter);
    const bool removable = kind && *kind == sys::DriveType::Removable;
    // A removable drive is asked only through its probe, and only for the long form: the
    // dialog is built with the main window, which a drive that hangs must not hold.
    if (removable && !longForm) return text + QStr(OStr::Removable);
    sys::VolumeInfo info;
    sys::DiskSpace space;
    if (removable) {
        const auto state = sys::freshDriveState(letter, std::chrono::milliseconds(300));
        if (!state.answering || !state.volumeRead) return text + QStr(OStr::Removable);
        info = state.volume;
        space = state.space;
    } else if (!sys::readVolume(letter, info)) {
        return text + QStr(OStr::NoAccess);
    }
    const QString label = QString::fromStdString(info.label);
    const QString fileSystem = QString::fromStdString(info.fileSystem);
    if (!longForm) return text + "(" + label + ") - " + fileSystem;
    if (!removable) space = sys::volumeSpace(letter);
    return text + QStr(OStr::VolumeLabel) + label + QStr(OStr::VolumeSerial) +
           QString::number(static_cast<std::int32_t>(info.serial)) + QStr(OStr::VolumeFs) +
           fileSystem + QStr(OStr::VolumeFree) + QString::number(space.freeBytes / MiB) +
           QStr(OStr::VolumeOf) + QString::number(space.totalBytes / MiB) + QStr(OStr::VolumeMb);
}

void TFormOptions::ListDrives() {
    for (int device = 0; device < DeviceCount; ++device) {
        auto* item = new QListWidgetItem(QStr(OStr::DeviceHdd, device), ui_->ListBoxDevices);
        item->setCheckState(Qt::Unchecked);
        if (device > 0) item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
    }
    // The drives are those of this computer's description; they are listed once.
    for (const auto& [letter, drive] : sys::Machine::current().drives()) {
        const QString text = DriveInfoText(letter, false);
        if (drive.type == sys::DriveType::Removable) {
            ui_->ComboBoxFloppy->addItem(text);
            ui_->ComboBoxMirror->addItem(text);
            floppyLetters_ += letter;
            mirrorLetters_ += letter;
            auto* item1 = ui_->ListBoxDevices->item(1);
            item1->setFlags(item1->flags() | Qt::ItemIsEnabled);
            ui_->ComboBoxFloppy->setCurrentIndex(0);
            if (ui_->ComboBoxMirror->count() > 1) {
                auto* item2 = ui_->ListBoxDevices->item(2);
                item2->setFlags(item2->flags() | Qt::ItemIsEnabled);
                ui_->ComboBoxMirror->setCurrentIndex(1);
            }
        } else if (drive.type == sys::DriveType::Fixed) {
            auto* item = new QListWidgetItem(text, ui_->ListBoxHDD);
            item->setCheckState(Qt::Unchecked);
            hddLetters_.push_back(letter);
        }
    }
}

void TFormOptions::ShowDeviceSheets() {
    for (int device = 0; device < DeviceCount; ++device) {
        ui_->PageControlDevices->setTabVisible(
            device, Enabled(ui_->ListBoxDevices, device) && Ticked(ui_->ListBoxDevices, device));
    }
}

void TFormOptions::PutStorageSettings() {
    TOptions& o = *EditedOptions;
    QListWidget* devices = ui_->ListBoxDevices;
    // Every showing starts from unticked drives, as the first did: a tick left from a
    // cancelled showing would otherwise hold drive 1 on through the rule that drive 2 needs it.
    {
        const QSignalBlocker blocker(devices);
        Tick(devices, 1, false);
        Tick(devices, 2, false);
    }
    Tick(devices, 0, true);
    Tick(devices, 1, o.Device[1].CanUse && Enabled(devices, 1));
    Tick(devices, 2, (o.Device[2].CanUse || o.SequentalMode) && Enabled(devices, 2));
    {
        const QSignalBlocker blocker(ui_->ListBoxHDD);
        for (int row = 0; row < ui_->ListBoxHDD->count(); ++row)
            Tick(ui_->ListBoxHDD, row,
                 o.Device[0].Drives.find(hddLetters_[static_cast<std::size_t>(row)]) !=
                     std::string::npos);
    }

    // Drive 2 never takes drive 1's drive.
    auto& mo1 = o.Device[1];
    auto& mo2 = o.Device[2];
    if (!mo1.Drives.empty() && !mo2.Drives.empty() && Lower(mo1.Drives[0]) == Lower(mo2.Drives[0]))
        mo2.Drives.clear();
    const int mirror = IndexOfLetter(mirrorLetters_, mo2.Drives);
    ui_->ComboBoxMirror->setCurrentIndex(mirror);
    if (mirror < 0) Tick(devices, 2, false);
    const int floppy = IndexOfLetter(floppyLetters_, mo1.Drives);
    ui_->ComboBoxFloppy->setCurrentIndex(floppy);
    if (floppy < 0) {
        ui_->ComboBoxMirror->setCurrentIndex(-1);
        Tick(devices, 2, false);
        Tick(devices, 1, false);
    }

    (o.NoLazyWrite ? ui_->RadioLazyWrite0 : ui_->RadioLazyWrite1)->setChecked(true);
    (o.SequentalMode ? ui_->RadioMirrorMode1 : ui_->RadioMirrorMode0)->setChecked(true);
    ui_->SpinEditFolderLimit->setValue(o.FilesInFolderLimit);
    ui_->CheckBoxLock1->setChecked(mo1.Lock);
    ui_->CheckBoxEject1->setChecked(mo1.Eject);
    ui_->CheckBoxLock2->setChecked(mo2.Lock);
    ui_->CheckBoxEject2->setChecked(mo2.Eject);
    ui_->SpinEditDiskOverlapMin->setValue(o.OverlapMinutes);
    ui_->SpinEditDiskOverlapItems->setValue(o.OverlapItems);
    ui_->SpinEditFlushDelay->setValue(o.FlushCacheDelay);
    ShowDeviceSheets();
    if (ui_->ListBoxHDD->currentRow() < 0 && ui_->ListBoxHDD->count() > 0) {
        const QSignalBlocker blocker(ui_->ListBoxHDD);
        ui_->ListBoxHDD->setCurrentRow(0);
    }
    HddCurrentChanged();
}

void TFormOptions::ConnectStoragePage() {
    ui_->GroupBoxDevices->setTitle(QStr(OStr::Devices));
    ui_->PageControlDevices->setTabText(0, QStr(OStr::DeviceHdd, 0));
    ui_->PageControlDevices->setTabText(1, QStr(OStr::DeviceHdd, 1));
    ui_->PageControlDevices->setTabText(2, QStr(OStr::DeviceHdd, 2));
    ui_->LabelRezerv->setText(QStr(OStr::HddReserve));
    ui_->LabelFolderLimit->setText(QStr(OStr::FolderLimit));
    ui_->LabelFloppy->setText(QStr(OStr::FloppyDrive));
    ui_->LabelMirror->setText(QStr(OStr::FloppyDrive));
    ui_->RadioGroupLazyWrite->setTitle(QStr(OStr::LazyWrite));
    const QStringList lazy = QStr(OStr::LazyWriteItems).split('\n');
    ui_->RadioLazyWrite0->setText(lazy.value(0));
    ui_->RadioLazyWrite1->setText(lazy.value(1));
    ui_->RadioGroupMirrorMode->setTitle(QStr(OStr::MirrorMode));
    const QStringList modes = QStr(OStr::MirrorModeItems).split('\n');
    ui_->RadioMirrorMode0->setText(modes.value(0));
    ui_->RadioMirrorMode1->setText(modes.value(1));
    for (QCheckBox* box : {ui_->CheckBoxLock1, ui_->CheckBoxLock2}) box->setText(QStr(OStr::Lock));
    for (QCheckBox* box : {ui_->CheckBoxEject1, ui_->CheckBoxEject2}) box->setText(QStr(OStr::Eject));
    ui_->LabelDiskOverlapMin->setText(QStr(OStr::OverlapMin));
    ui_->LabelDiskOverlapItems->setText(QStr(OStr::OverlapItems));
    ui_->LabelFlushDelay->setText(QStr(OStr::FlushDelay));
    for (QLabel* label : {ui_->LabelFullHDDInfo, ui_->LabelCanUseThisHDD, ui_->LabelTotalHDDInfo})
        label->setWordWrap(true);

    connect(ui_->ListBoxDevices, &QListWidget::itemChanged, this,
            [this](QListWidgetItem* item) { DevicesItemChanged(ui_->ListBoxDevices->row(item)); });
    connect(ui_->ListBoxHDD, &QListWidget::currentRowChanged, this, [this] { HddCurrentChanged(); });
    connect(ui_->ListBoxHDD, &QListWidget::itemChanged, this,
            [this](QListWidgetItem* item) { HddItemChanged(item); });
    connect(ui_->SpinEditHDDReserve, &QSpinBox::valueChanged, this, [this](int mb) {
        const int row = ui_->ListBoxHDD->currentRow();
        if (!EditedOptions || row < 0 || !Ticked(ui_->ListBoxHDD, row)) return;
        const char letter = hddLetters_[static_cast<std::size_t>(row)];
        EditedOptions->Device[0].Limit[static_cast<std::size_t>(DriveLetterIndex(letter))] = mb;
    });
    connect(ui_->ComboBoxFloppy, &QComboBox::activated, this, [this] { RemovableChosen(1); });
    connect(ui_->ComboBoxMirror, &QComboBox::activated, this, [this] { RemovableChosen(2); });

    auto copy = [this] { return EditedOptions.get(); };
    connect(ui_->RadioLazyWrite0, &QRadioButton::toggled, this, [copy](bool on) {
        if (copy()) copy()->NoLazyWrite = on;
    });
    connect(ui_->RadioMirrorMode1, &QRadioButton::toggled, this, [copy](bool on) {
        if (copy()) copy()->SequentalMode = on;
    });
    const auto flag = [this, copy](QCheckBox* box, int device, bool TDeviceOptions::*field) {
        connect(box, &QCheckBox::toggled, this, [copy, device, field](bool on) {
            if (copy()) copy()->Device[static_cast<std::size_t>(device)].*field = on;
        });
    };
    flag(ui_->CheckBoxLock1, 1, &TDeviceOptions::Lock);
    flag(ui_->CheckBoxEject1, 1, &TDeviceOptions::Eject);
    flag(ui_->CheckBoxLock2, 2, &TDeviceOptions::Lock);
    flag(ui_->CheckBoxEject2, 2, &TDeviceOptions::Eject);
    const auto number = [this, copy](QSpinBox* spin, std::int32_t TOptions::*field) {
        connect(spin, &QSpinBox::valueChanged, this, [copy, field](int value) {
            if (copy()) copy()->*field = value;
        });
    };
    number(ui_->SpinEditFolderLimit, &TOptions::FilesInFolderLimit);
    number(ui_->SpinEditDiskOverlapMin, &TOptions::OverlapMinutes);
    number(ui_->SpinEditDiskOverlapItems, &TOptions::OverlapItems);
    number(ui_->SpinEditFlushDelay, &TOptions::FlushCacheDelay);
}

void TFormOptions::DevicesItemChanged(int item) {
    if (!EditedOptions || item < 0) return;
    QListWidget* list = ui_->ListBoxDevices;
    TOptions& o = *EditedOptions;
    // The hard disk always takes records.
    if (item == 0) {
        if (!Ticked(list, 0)) Tick(list, 0, true);
        return;
    }
    // Drive 2 needs drive 1: ticking 2 ticks 1, and 1 stays ticked while 2 is.
    if (item == 1 && !Ticked(list, 1) && Ticked(list, 2)) {
        Tick(list, 1, true);
        return;
    }
    if (item == 2 && Ticked(list, 2) && !Ticked(list, 1)) Tick(list, 1, true);
    o.Device[static_cast<std::size_t>(item)].CanUse = Ticked(list, item);
    if (item == 2 && !Ticked(list, 2)) {
        o.SequentalMode = false;
        ui_->RadioMirrorMode0->setChecked(true);
    }
    ShowDeviceSheets();
    if (!loading_ && Ticked(list, item)) {
        ui_->PageControlDevices->setCurrentIndex(item);
        (item == 1 ? ui_->ComboBoxFloppy : ui_->ComboBoxMirror)->setFocus();
    }
}

void TFormOptions::HddCurrentChanged() {
    const int row = ui_->ListBoxHDD->currentRow();
    const bool ticked = row >= 0 && Ticked(ui_->ListBoxHDD, row);
    ui_->LabelRezerv->setVisible(ticked);
    ui_->SpinEditHDDReserve->setVisible(ticked);
    if (row < 0 || !EditedOptions) {
        ui_->LabelFullHDDInfo->clear();
        ui_->LabelCanUseThisHDD->clear();
        return;
    }
    const char letter = hddLetters_[static_cast<std::size_t>(row)];
    ui_->LabelFullHDDInfo->setText(DriveInfoText(letter, true));
    ui_->LabelCanUseThisHDD->setText(QStr(ticked ? OStr::DriveUsed : OStr::DriveUnused));
    if (ticked) {
        ui_->SpinEditHDDReserve->setValue(
            EditedOptions->Device[0].Limit[static_cast<std::size_t>(DriveLetterIndex(letter))]);
    }
}

void TFormOptions::HddItemChanged(QListWidgetItem* item) {
    if (!EditedOptions) return;
    QListWidget* list = ui_->ListBoxHDD;
    std::string drives;
    for (int row = 0; row < list->count(); ++row)
        if (Ticked(list, row)) drives += hddLetters_[static_cast<std::size_t>(row)];
    if (drives.empty() && list->count() > 0) {
        // Records need somewhere to go: the first drive takes them again.
        {
            const QSignalBlocker blocker(list);
            Tick(list, 0, true);
        }
        drives = std::string(1, hddLetters_.front());
        EditedOptions->Device[0].Drives = drives;
        StopBox(QStr(OStr::OneDriveNeeded), QStr(OStr::Attention));
    }
    EditedOptions->Device[0].Drives = drives;
    if (list->row(item) == list->currentRow()) HddCurrentChanged();
    ShowStorageSummary();
}

void TFormOptions::ShowStorageSummary() {
    if (!EditedOptions) return;
    const std::string& drives = EditedOptions->Device[0].Drives;
    ui_->LabelTotalHDDInfo->setText(
        QStr(OStr::SummaryStart) + QString::number(drives.size()) + QStr(OStr::SummaryOf) +
        QString::number(hddLetters_.size()) + QStr(OStr::SummaryDrives) +
        QString::number(DrivesFree(drives) / MiB) + QStr(OStr::SummaryOf) +
        QString::number(DrivesSize(drives) / MiB) + QStr(OStr::SummaryMb));
}

void TFormOptions::RemovableChosen(int device) {
    if (!EditedOptions) return;
    QComboBox* chosen = device == 1 ? ui_->ComboBoxFloppy : ui_->ComboBoxMirror;
    QComboBox* other = device == 1 ? ui_->ComboBoxMirror : ui_->ComboBoxFloppy;
    const std::string& chosenLetters = device == 1 ? floppyLetters_ : mirrorLetters_;
    const std::string& otherLetters = device == 1 ? mirrorLetters_ : floppyLetters_;
    const int index = chosen->currentIndex();
    if (index < 0) return;
    auto store = [this](int dev, char letter) {
        auto& d = EditedOptions->Device[static_cast<std::size_t>(dev)];
        d.Drives = std::string(1, letter);
        d.Root = RootOf(letter);
    };
    const char letter = chosenLetters[static_cast<std::size_t>(index)];
    store(device, letter);
    // The other drive moves off the chosen one, to the next drive in its list.
    if (other->count() > 1 && other->currentIndex() >= 0) {
        int at = other->currentIndex();
        for (int step = 0; step < other->count() && otherLetters[static_cast<std::size_t>(at)] == letter; ++step)
            at = (at + 1) % other->count();
        other->setCurrentIndex(at);
        store(device == 1 ? 2 : 1, otherLetters[static_cast<std::size_t>(at)]);
    }
}

}  // namespace kv
