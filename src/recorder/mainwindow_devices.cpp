// The storage device panels along the bottom of the recording-control page: how full each
// disk is and its errors, the disk alarm, and the change of a removable disk with the
// dialogs it needs.
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QVBoxLayout>

#include "controls/formatdrive.h"
#include "controls/helphook.h"
#include "controls/piegauge.h"
#include "engine/alerts.h"
#include "engine/device.h"
#include "engine/diskchange.h"
#include "engine/disklog.h"
#include "engine/options.h"
#include "engine/threadcleanup.h"
#include "engine/threadplayback.h"
#include "foundation/exceptions.h"
#include "foundation/record.h"
#include "platform/station.h"
#include "recorder/confirmdrivechange.h"
#include "recorder/diskalarm.h"
#include "recorder/initfloppy.h"
#include "recorder/mainwindow.h"
#include "recorder/playbackbar.h"
#include "recorder/statuslamps.h"
#include "recorder/storagestat.h"
#include "recorder/texts.h"

// The pictures live in a static library: their resources are registered by hand, once.
static void initDevicePanelResources() {
    static const bool done = [] {
        Q_INIT_RESOURCE(devicepanels);
        return true;
    }();
    (void)done;
}

namespace kv {

namespace {

// The pie's colours: normal (free lime, used fuchsia) and in error (red and grey).
const QColor NormalBase(0x00, 0xFF, 0x00), NormalUsed(0xFF, 0x00, 0xFF);
const QColor ErrorBase(0xFF, 0x00, 0x00), ErrorUsed(0x80, 0x80, 0x80);
constexpr int FlashMs = 500;
constexpr double LampBlink = 2.0;  // the dark phase of a lamp's blink
constexpr int VolumeMaximum = 255;
constexpr int HelpContext = 240;

std::int64_t Megabytes(std::int64_t bytes) { return bytes / 1024 / 1024; }

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// What the disk change, the format, the alarm and the cleanup ask of the window.
class TDiskOperator : public DiskChangeDialogs,
                      public MediaDialogs,
                      public DiskAlarmOutput,
                      public CleanupButton {
public:
    TDiskOperator(TFormKZ310Recorder* window, QPushButton* cleanup, QSlider* volume,
                  TPlaybackBar* const& playback)
        : Window(window), Cleanup(cleanup), Volume(volume), Playback(playback) {
        Alarm.SpokenFailureText = Text(10432).toStdString() + SpokenPath();
        MediaDialogsHook = this;
        CleanupButtonHook = this;
    }
    ~TDiskOperator() override {
        if (MediaDialogsHook.load() == this) MediaDialogsHook = nullptr;
        if (CleanupButtonHook.load() == this) CleanupButtonHook = nullptr;
    }

    int ConfirmDriveChange(int) override {
        return FormConfirmDriveChange ? FormConfirmDriveChange->exec() : Cancel;
    }
    bool UseUnknownDisk(int) override {
        return QMessageBox::question(Window, Text(10382), Text(10381),
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }
    bool PrepareNewDisk(int, char letter) override {
        if (!FormInitFloppy) return false;
        FormInitFloppy->DriveLetter = letter;
        return FormInitFloppy->exec() == QDialog::Accepted;
    }

    void Inform(const std::string& text, const std::string& caption) override {
        QMessageBox::warning(Window, Q(caption), Q(text));
    }
    bool AskFormat(const std::string& text, const std::string& caption) override {
        return QMessageBox::critical(Window, Q(caption), Q(text),
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }
    int FormatDrive(char letter) override { return kv::FormatDrive(Window, letter); }

    void Beep() override { QApplication::beep(); }
    bool CanSpeak() override { return PlaybackThread && PlaybackThread->IsEmpty(); }
    bool Speak() override {
        // Runs from the five-second timer: whatever goes wrong is a message that cannot play.
        try {
            return PlaySpokenMessage();
        } catch (...) {
            return false;
        }
    }
    void RaiseVolume(int by) override {
        Volume->setValue(std::min(Volume->value() + by, VolumeMaximum));
    }
    void Alert(const std::string& text) override { PostAlert(text, SevWarning); }

    void SetCleanupEnabled(bool enabled) override { Cleanup->setEnabled(enabled); }

    TDiskAlarm Alarm;

private:
    // The message in board 0's format, beside the program.
    static int SpokenCompression() {
        return ProgramOptions ? ProgramOptions->Board[0].CompressionMethod : 5;
    }
    static std::string SpokenPath() {
        const auto name = "FloppyMessage" + std::to_string(SpokenCompression()) + ".dat";
        return (sys::programFolder() / name).string();
    }
    bool PlaySpokenMessage() {
        const int compression = SpokenCompression();
        const auto path = SpokenPath();
        // Looked at first, so that a missing message beeps instead of opening a warning.
        TFileInfo info;
        if (!ReadHeader(info, path) || info.Compression != compression) return false;
        PlaybackThread->CurrentKind = PendingNone;
        if (!PlaybackThread->Open(path)) return false;
        if (Playback) Playback->UpdatePlaybackActions();
        Window->statusBar()->update();
        return true;
    }

    TFormKZ310Recorder* Window;
    QPushButton* Cleanup;
    QSlider* Volume;
    TPlaybackBar* const& Playback;
};

void TFormKZ310Recorder::TDiskOperatorDeleter::operator()(TDiskOperator* p) const { delete p; }

void TFormKZ310Recorder::BuildDevicePanels(QVBoxLayout* page) {
    initDevicePanelResources();
    PanelDevices = new QWidget;
    PanelDevices->setObjectName("PanelDevices");
    auto* devicesLayout = new QHBoxLayout(PanelDevices);
    devicesLayout->setContentsMargins(0, 0, 0, 0);
    // The visible panels share the width equally, left to right.
    auto panel = [&](const char* name, TSimplePie*& pie, const char* pieName, QLabel*& info,
                     int infoText, QPushButton*& button, int buttonText) {
        auto* box = new QGroupBox;
        box->setObjectName(name);
        auto* layout = new QHBoxLayout(box);
        pie = new TSimplePie;
        pie->setObjectName(pieName);
        pie->setMinimumSize(72, 44);
        pie->setMaximumSize(96, 56);
        pie->SetBasecolor(NormalBase);
        pie->SetUsedcolor(NormalUsed);
        pie->SetPosition(0);
        layout->addWidget(pie);
        info = new QLabel(Text(infoText));
        info->setWordWrap(true);
        info->setMinimumWidth(120);
        layout->addWidget(info, 1);
        button = new QPushButton(Text(buttonText));
        layout->addWidget(button);
        devicesLayout->addWidget(box, 1);
        return box;
    };
    PanelHDD = panel("PanelHDD", PieHDD, "PieHDD", LabelHDDInfo, 10214, ButtonCleanup, 10215);
    PanelDevice1 = panel("PanelDevice1", Pie1, "Pie1", LabelDevice1Info, 10212, ButtonDevice1, 10213);
    PanelDevice2 = panel("PanelDevice2", Pie2, "Pie2", LabelDevice2Info, 10210, ButtonDevice2, 10211);
    LabelHDDInfo->setObjectName("LabelHDDInfo");
    LabelDevice1Info->setObjectName("LabelDevice1Info");
    LabelDevice2Info->setObjectName("LabelDevice2Info");
    ButtonCleanup->setObjectName("ButtonCleanup");
    ButtonDevice1->setObjectName("ButtonDevice1");
    ButtonDevice2->setObjectName("ButtonDevice2");
    ButtonCleanup->setIcon(QIcon(QStringLiteral(":/recorder/icons/cleanup.svg")));
    for (auto* b : {ButtonDevice1, ButtonDevice2})
        b->setIcon(QIcon(QStringLiteral(":/recorder/icons/eject.svg")));
    page->addWidget(PanelDevices);
    THelpHook::SetHelpContext(PanelDevices, HelpContext);

    FormatDevice1 = new QAction(QIcon(QStringLiteral(":/recorder/icons/format.svg")), Text(10300), this);
    FormatDevice1->setObjectName("FormatDevice1");
    FormatDevice2 = new QAction(FormatDevice1->icon(), Text(10301), this);
    FormatDevice2->setObjectName("FormatDevice2");
    PanelDevice1->setContextMenuPolicy(Qt::ActionsContextMenu);
    PanelDevice1->addAction(FormatDevice1);
    PanelDevice2->setContextMenuPolicy(Qt::ActionsContextMenu);
    PanelDevice2->addAction(FormatDevice2);

    connect(ButtonCleanup, &QPushButton::clicked, this, &TFormKZ310Recorder::ButtonCleanupClick);
    connect(ButtonDevice1, &QPushButton::clicked, this, &TFormKZ310Recorder::ButtonDevice1Click);
    connect(ButtonDevice2, &QPushButton::clicked, this, &TFormKZ310Recorder::ButtonDevice2Click);
    connect(FormatDevice1, &QAction::triggered, this, &TFormKZ310Recorder::FormatDevice1Click);
    connect(FormatDevice2, &QAction::triggered, this, &TFormKZ310Recorder::FormatDevice2Click);

    // The audible alarm is the operator's to switch, on at start.
    ActionUseAlarm->setEnabled(true);
    ActionUseAlarm->setChecked(true);
    if (auto* playback = menuBar()->findChild<QMenu*>("N19")) playback->addAction(ActionUseAlarm);
    connect(ActionUseAlarm, &QAction::triggered, this, &TFormKZ310Recorder::ActionUseAlarmExecute);

    DiskIconFlashTimer.setInterval(FlashMs);
    DiskIconFlashTimer.setSingleShot(true);
    connect(&DiskIconFlashTimer, &QTimer::timeout, this,
            &TFormKZ310Recorder::DiskIconFlashTimerTimer);
    for (auto* timer : {&Eject1Timer, &Eject2Timer}) {
        timer->setInterval(5000);
        timer->setSingleShot(true);
    }
    connect(&Eject1Timer, &QTimer::timeout, this, &TFormKZ310Recorder::Eject1TimerTimer);
    connect(&Eject2Timer, &QTimer::timeout, this, &TFormKZ310Recorder::Eject2TimerTimer);

    new TFormInitFloppy(this);
    new TFormConfirmDriveChange(this);
    DiskOperator.reset(new TDiskOperator(this, ButtonCleanup, VolumeTrackBar, PlaybackBar));
}

void TFormKZ310Recorder::UpdateDevicePanels() {
    auto* devices = StorageDevices.load();
    if (!devices) return;
    if (devices->IsConfigured(0)) {
        const auto total = devices->TotalBytes(0);
        const auto free = devices->FreeBytes(0);
        PieHDD->setVisible(true);
        // A size of 0 or -1 is nothing to divide by: the disk then shows as empty.
        PieHDD->SetPosition(TFormStorageStat::Percent(total - free, total));
        LabelHDDInfo->setText(Text(10386) + QString::number(Megabytes(free)) + Text(10387));
        StatusLamps->SetDisk(0, devices->HasError(0) ? -1
                                : total > 0 ? static_cast<double>(free) / static_cast<double>(total)
                                            : 0,
                             true);
    } else {
        PieHDD->setVisible(false);
        LabelHDDInfo->setText(Text(10388));
        StatusLamps->SetDisk(0, 0, false);
    }
    bool inError = false;
    for (int d : {1, 2}) {
        auto* pie = d == 1 ? Pie1 : Pie2;
        auto* panelWidget = d == 1 ? PanelDevice1 : PanelDevice2;
        auto* label = d == 1 ? LabelDevice1Info : LabelDevice2Info;
        auto& shown = ShownErrorCode[static_cast<std::size_t>(d)];
        if (!devices->IsConfigured(d)) {
            pie->setVisible(false);
            panelWidget->setVisible(false);
            StatusLamps->SetDisk(d, 0, false);
            continue;
        }
        pie->setVisible(true);
        panelWidget->setVisible(true);
        const auto root = Q(devices->GetRoot(d));
        // The sizes come from the drive's probe; one that does not answer is in error from here.
        std::int64_t total = 0, free = 0;
        if (!devices->HasError(d)) {
            total = devices->TotalBytes(d);
            free = devices->FreeBytes(d);
        }
        if (devices->HasError(d)) {
            inError = true;
            const auto code = devices->GetErrorCode(d);
            if (code != shown) {
                pie->SetUsedcolor(ErrorUsed);
                pie->SetBasecolor(ErrorBase);
                const auto reason = Q(devices->GetErrorText(d));
                pie->setToolTip(Text(10389) + root + Text(10390) + QString::number(code) +
                                QStringLiteral(" - ") + reason);
                label->setText(Text(10391) + root + "\n" + Q(devices->GetName(d)) + "\n" + reason);
                shown = code;
                // A persisting error is journaled and ejected once per distinct code, but only
                // the disk that failed goes out. A disk taken out makes a new code too: the
                // one put in soon after is another disk (or the same one back) that the disk
                // change asks about, and an eject armed now would throw it out under the
                // change's dialogs after the flush delay. While a change runs, it decides.
                if (DiskJournal) DiskJournal->LogDiskError(d);
                // The drive's probe answers for it: the main thread never touches the disk.
                if (!DiskChangeBusy && devices->IsReadable(d) && !devices->IsOtherMedium(d))
                    devices->EjectIfAllowed(d);
            }
            StatusLamps->SetDisk(d, -1, true);
            pie->SetPosition(0);
            continue;
        }
        if (shown != 0) {
            pie->SetUsedcolor(NormalUsed);
            pie->SetBasecolor(NormalBase);
            shown = 0;
        }
        pie->SetPosition(TFormStorageStat::Percent(total - free, total));
        StatusLamps->SetDisk(
            d, total > 0 ? static_cast<double>(free) / static_cast<double>(total) : 0, true);
        pie->setToolTip(Text(10392) + root + Text(10393) + QString::number(free) + Text(10394) +
                        QString::number(total) + Text(10395));
        label->setText(Text(10396) + root + "\n" + Q(devices->GetName(d)) + "\n" +
                       QString::number(Megabytes(free)) + Text(10387));
    }
    if (inError) DiskIconFlashTimer.start();

    if (!DiskOperator || !ProgramOptions) return;
    bool useAlarm = ActionUseAlarm->isChecked();
    DiskOperator->Alarm.Update(inError, {ProgramOptions->FloppyAlert, ProgramOptions->FloppyBeep},
                               useAlarm, RecentActivity, *DiskOperator);
    ActionUseAlarm->setChecked(useAlarm);
}

// The error display blinks once after each update.
void TFormKZ310Recorder::DiskIconFlashTimerTimer() {
    for (int d : {1, 2}) {
        auto* pie = d == 1 ? Pie1 : Pie2;
        if (pie->Basecolor() != ErrorBase) continue;
        pie->SetPosition(100);
        StatusLamps->SetDisk(d, LampBlink, true);
    }
}

void TFormKZ310Recorder::ButtonDeviceClick(int d) {
    auto* button = d == 1 ? ButtonDevice1 : ButtonDevice2;
    button->setEnabled(false);
    if (!ChangeDisk(d)) {
        button->setEnabled(true);
        return;
    }
    if (auto* devices = StorageDevices.load()) devices->EjectLater(d);
    auto& timer = d == 1 ? Eject1Timer : Eject2Timer;
    timer.setInterval(std::max(ProgramOptions ? ProgramOptions->FlushCacheDelay : 0, 0) * 1000);
    timer.start();
    (d == 1 ? LabelDevice1Info : LabelDevice2Info)->setText(Text(10385));
}

void TFormKZ310Recorder::EjectTimerTimer(int d) {
    (d == 1 ? LabelDevice1Info : LabelDevice2Info)->setText(Text(10424));
    (d == 1 ? ButtonDevice1 : ButtonDevice2)->setEnabled(true);
}

bool TFormKZ310Recorder::ChangeDisk(int d) {
    auto* devices = StorageDevices.load();
    if (DiskChangeBusy || !devices || !DiskOperator) return false;
    DiskChangeBusy = true;
    const bool result = kv::ChangeDisk(*devices, d, *DiskOperator);
    try {
        UpdateDevicePanels();
    } catch (...) {  // the change itself is done; the panels follow at the next update
    }
    DiskChangeBusy = false;
    return result;
}

void TFormKZ310Recorder::NewDisk(int d) {
    auto* devices = StorageDevices.load();
    if (devices && DiskOperator) kv::NewDisk(*devices, d, *DiskOperator);
}

void TFormKZ310Recorder::ButtonCleanupClick() { StartCleanup(); }

void TFormKZ310Recorder::FormatDeviceClick(int d) {
    if (auto* devices = StorageDevices.load()) devices->Format(d);
}

void TFormKZ310Recorder::ActionUseAlarmExecute() {
    // The action is checkable: the click has already turned its check mark.
}

}  // namespace kv
