#include "recorder/options.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QStatusTipEvent>

#include "controls/helphook.h"
#include "engine/boards.h"
#include "engine/myregistry.h"
#include "platform/station.h"
#include "platform/systemactions.h"
#include "recorder/edituser.h"
#include "recorder/optionsstrings.h"
#include "ui_options.h"

namespace kv {

TFormOptions* FormOptions = nullptr;

namespace {

constexpr int MachineNameChars = 31;

QStringList Lines(OStr id) { return QStr(id).split('\n'); }

// A spin edit that only its arrows (buttons and keys) change.
void ArrowsOnly(QSpinBox* spin) {
    if (auto* edit = spin->findChild<QLineEdit*>()) edit->setReadOnly(true);
    spin->setStatusTip(QStr(OStr::ArrowsHint));
}

}  // namespace

TRunningBoards ReadRunningBoards() {
    TRunningBoards running;
    const TRecorderKZ310* set = RecorderKZ310.load();
    if (!set) return running;
    running.Exists = true;
    for (std::size_t slot = 0; slot < running.Model.size(); ++slot) {
        const auto& board = set->Boards[slot];
        running.Model[slot] = board && board->HasDevice() ? board->Model : -1;
    }
    return running;
}

TFormOptions::TFormOptions(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormOptions>()),
      FormEditUser(std::make_unique<TFormEditUser>(this)) {
    ui_->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, true);
    SystemRoot = sys::systemSimulated() ? sys::stationFile("system-root") : "/";
    ProgramPath = sys::programFile("Recorder");
    StopBox = [this](const QString& text, const QString& caption) {
        QMessageBox::critical(this, caption, text);
    };
    QuestionBox = [this](const QString& text, const QString& caption) {
        return QMessageBox::question(this, caption, text) == QMessageBox::Yes;
    };
    ExecEditUser = [](TFormEditUser& dialog) { return dialog.exec(); };
    RunAutoenter = [this](const std::vector<std::string>& args, const std::string& input) {
        return StartAutoenter(args, input);
    };

    // Captions, hints and items.
    ui_->BitBtn1->setText(QStr(OStr::Ok));
    ui_->BitBtn2->setText(QStr(OStr::Cancel));
    ui_->BitBtn3->setText(QStr(OStr::Help));
    ui_->LabelMachineName->setText(QStr(OStr::MachineName));
    ui_->LabelMachineID->setText(QStr(OStr::MachineId));
    ui_->LabelNumBoards->setText(QStr(OStr::NumBoards));
    ui_->LabelAutoLogoff->setText(QStr(OStr::AutoLogoff));
    ui_->LabelPacketSize->setText(QStr(OStr::PacketSize));
    ui_->LabelABOCT->setText(QStr(OStr::AboctLabel));
    ui_->ComboBoxABOCT->addItems(Lines(OStr::AboctItems));
    ui_->CheckBoxTimeAutoCorr->setText(QStr(OStr::TimeAutoCorr));
    ui_->LabelCOMPort->setText(QStr(OStr::ComPort));
    ui_->ComboCOMPort->addItems({"COM1", "COM2", "COM3", "COM4"});
    ui_->CheckBoxWatchHang->setText(QStr(OStr::WatchHang));
    ui_->CheckBoxFloppyAlert->setText(QStr(OStr::FloppyAlert));
    ui_->CheckBoxFloppyBeep->setText(QStr(OStr::FloppyBeep));
    ui_->CheckBoxFilesAutoRefresh->setText(QStr(OStr::FilesAutoRefresh));

    FormCreate();

    connect(ui_->BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(ui_->BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->BitBtn3, &QPushButton::clicked, this,
            [] { THelpHook::Instance().ShowContext(HelpContext); });
    ConnectSystemPage();
    ConnectStoragePage();
    ConnectChannelPage();
    ConnectUsersPage();
    ConnectLogonPage();
    SetHelpContexts();
}

TFormOptions::~TFormOptions() {
    if (FormOptions == this) FormOptions = nullptr;
}

void TFormOptions::FormCreate() {
    FillRightsList();
    ui_->PageControl1->setTabText(PageSystem, QStr(OStr::SystemPage));
    ui_->PageControl1->setTabText(PageAutoStart, QStr(OStr::AutoStartPage));
    ui_->PageControl1->setTabText(PageStorage, QStr(OStr::StoragePage));
    ui_->PageControl1->setTabText(PageRights, QStr(OStr::RightsPage));
    ui_->PageControl1->setTabText(PageChannels, QStr(OStr::ChannelsPage));
    ListDrives();
    ShowDeviceSheets();
    ui_->ComboBoxChanType->addItems({QStr(OStr::Voice), QStr(OStr::Telemetry)});
    ui_->EditChannelName->setMaxLength(MachineNameChars);
    ui_->EditMachineName->setMaxLength(MachineNameChars);
    for (QSpinBox* spin : {ui_->SpinEditPreRecord, ui_->SpinEditStartLen, ui_->SpinEditStopLen,
                           ui_->SpinEditGain, ui_->SpinEditDaysToStore})
        ArrowsOnly(spin);
}

void TFormOptions::showEvent(QShowEvent* event) {
    // The copy is read once per opening: restored from the task bar, the dialog keeps the
    // operator's unsaved edits.
    if (!event->spontaneous() || !EditedOptions) FormShow();
    QDialog::showEvent(event);
}

void TFormOptions::FormShow() {
    loading_ = true;
    EditedOptions.reset();
    EditedOptions = std::make_unique<TOptions>();
    boards_ = RunningBoards ? RunningBoards() : TRunningBoards{};
    // The formats offered for a board are those of its model. A slot without a live board
    // (no board set, a dummy board, a board beyond those running) gets the model every real
    // board has.
    for (std::size_t b = 0; b < EditedOptions->Board.size(); ++b) {
        const int model = boards_.Model[b];
        EditedOptions->Board[b].BoardModel = model >= 0 && model < 2 ? model : 1;
    }
    LoadAutoLogon();
    PutSystemSettings();
    PutStorageSettings();
    FillUserList();
    CurrentBoard = 0;
    CurrentChannel = 0;
    RebuildBoards();
    ui_->TabControlBoards->setCurrentIndex(0);
    BoardTabChange(0);
    UpdateFormCaption();
    ShowStorageSummary();
    ui_->StatusBar1->clearMessage();
    loading_ = false;
}

void TFormOptions::PutSystemSettings() {
    TOptions& o = *EditedOptions;
    ui_->SpinEditMachineID->setValue(o.MachineID);
    ui_->SpinEditNumBoardsInstalled->setValue(o.NumberOfBoards);
    ui_->SpinEditAutoLogoff->setValue(o.LogoffMinutes / 60);
    ui_->SpinEditPacketSize->setValue(o.PacketSize / 1024);
    ui_->ComboBoxABOCT->setCurrentIndex(o.ABOCTAction);
    ui_->CheckBoxTimeAutoCorr->setChecked(o.TimeAutoCorrection);
    ui_->ComboCOMPort->setCurrentIndex(o.TimeDeviceCOMPort - 1);
    ui_->ComboCOMPort->setEnabled(o.TimeAutoCorrection);
    ui_->CheckBoxWatchHang->setChecked(o.WatchForHang);
    ui_->CheckBoxFloppyAlert->setChecked(o.FloppyAlert);
    ui_->CheckBoxFloppyBeep->setChecked(o.FloppyBeep);
    ui_->CheckBoxFloppyBeep->setEnabled(o.FloppyAlert);
    ui_->CheckBoxFilesAutoRefresh->setChecked(o.FilesRefresh);
    ui_->EditMachineName->setText(QString::fromStdString(o.MachineName));
}

void TFormOptions::ConnectSystemPage() {
    auto copy = [this] { return EditedOptions.get(); };
    connect(ui_->EditMachineName, &QLineEdit::textChanged, this, [this, copy](const QString& text) {
        if (!copy()) return;
        copy()->MachineName = CutToChars(text.toStdString(), MachineNameChars);
        UpdateFormCaption();
    });
    connect(ui_->SpinEditMachineID, &QSpinBox::valueChanged, this, [this, copy](int value) {
        if (!copy()) return;
        copy()->MachineID = value;
        UpdateFormCaption();
        BoardTabChange(ui_->TabControlBoards->currentIndex());
        RebuildBoards();
    });
    connect(ui_->SpinEditNumBoardsInstalled, &QSpinBox::valueChanged, this,
            [this](int value) { NumBoardsChanged(value); });
    // Numbers the copy holds in other units than they are shown in.
    const auto number = [this, copy](QSpinBox* spin, std::int32_t TOptions::*field, int unit) {
        connect(spin, &QSpinBox::valueChanged, this, [copy, field, unit](int value) {
            if (copy()) copy()->*field = value * unit;
        });
    };
    number(ui_->SpinEditAutoLogoff, &TOptions::LogoffMinutes, 60);
    number(ui_->SpinEditPacketSize, &TOptions::PacketSize, 1024);
    connect(ui_->ComboBoxABOCT, &QComboBox::activated, this, [copy](int index) {
        if (copy()) copy()->ABOCTAction = index;
    });
    connect(ui_->ComboCOMPort, &QComboBox::activated, this, [copy](int index) {
        if (copy()) copy()->TimeDeviceCOMPort = index + 1;
    });
    // A switch, and the control that only means something while it is on.
    const auto flag = [this, copy](QCheckBox* box, bool TOptions::*field, QWidget* dependent) {
        connect(box, &QCheckBox::toggled, this, [copy, field, dependent](bool on) {
            if (copy()) copy()->*field = on;
            if (dependent) dependent->setEnabled(on);
        });
    };
    flag(ui_->CheckBoxTimeAutoCorr, &TOptions::TimeAutoCorrection, ui_->ComboCOMPort);
    flag(ui_->CheckBoxWatchHang, &TOptions::WatchForHang, nullptr);
    flag(ui_->CheckBoxFloppyAlert, &TOptions::FloppyAlert, ui_->CheckBoxFloppyBeep);
    flag(ui_->CheckBoxFloppyBeep, &TOptions::FloppyBeep, nullptr);
    connect(ui_->CheckBoxFilesAutoRefresh, &QCheckBox::toggled, this, [copy](bool on) {
        if (copy()) copy()->FilesRefresh = on;
    });
}

void TFormOptions::SetHelpContexts() {
    const struct {
        QWidget* widget;
        int context;
    } topics[] = {
        {this, HelpContext},
        {ui_->TabSheetSystem, 396}, {ui_->EditMachineName, 310}, {ui_->SpinEditMachineID, 311},
        {ui_->SpinEditNumBoardsInstalled, 312}, {ui_->SpinEditAutoLogoff, 313},
        {ui_->SpinEditPacketSize, 314}, {ui_->ComboBoxABOCT, 315},
        {ui_->CheckBoxTimeAutoCorr, 316}, {ui_->ComboCOMPort, 316}, {ui_->CheckBoxWatchHang, 317},
        {ui_->CheckBoxFloppyAlert, 392}, {ui_->CheckBoxFloppyBeep, 394},
        {ui_->CheckBoxFilesAutoRefresh, 395},
        {ui_->TabSheetStorage, 330}, {ui_->ListBoxDevices, 330}, {ui_->ListBoxHDD, 332},
        {ui_->SpinEditHDDReserve, 333}, {ui_->SpinEditFolderLimit, 334},
        {ui_->ComboBoxFloppy, 335}, {ui_->RadioGroupLazyWrite, 336}, {ui_->CheckBoxLock1, 337},
        {ui_->CheckBoxEject1, 337}, {ui_->CheckBoxLock2, 337}, {ui_->CheckBoxEject2, 337},
        {ui_->SpinEditDiskOverlapMin, 338}, {ui_->SpinEditDiskOverlapItems, 338},
        {ui_->SpinEditFlushDelay, 338}, {ui_->ComboBoxMirror, 339},
        {ui_->RadioGroupMirrorMode, 339},
        {ui_->ListBoxUsers, 350}, {ui_->ListBoxUserRights, 351},
        {ui_->TabSheetAutoStart, 360}, {ui_->CheckBoxAutoLogon, 361}, {ui_->EditBootName, 362},
        {ui_->EditBootPass, 362}, {ui_->CheckBoxAutoStart, 363},
        {ui_->TabSheetChannels, 370}, {ui_->ListBoxKZ310Channels, 371},
        {ui_->TabControlBoards, 372}, {ui_->ComboBoxCompMethod, 373},
        {ui_->SpinEditPreRecord, 374}, {ui_->TabControlChannels, 375},
        {ui_->CheckBoxLevelStart, 376}, {ui_->ComboBoxStartLevel, 377},
        {ui_->SpinEditStartLen, 378}, {ui_->SpinEditStopLen, 379}, {ui_->CheckBoxAGC, 380},
        {ui_->SpinEditGain, 381}, {ui_->SpinEditDaysToStore, 382}, {ui_->CheckBoxSplit, 383},
        {ui_->SpinEditSplitMin, 384}, {ui_->SpinEditOverlapSec, 385},
        {ui_->SpinEditTimeOut, 386}, {ui_->ComboBoxChanType, 387},
        {ui_->ComboBoxCOMSpeed, 388}, {ui_->EditChannelName, 389}, {ui_->MemoAutoNote, 390},
    };
    for (const auto& topic : topics) THelpHook::SetHelpContext(topic.widget, topic.context);
}

void TFormOptions::UpdateFormCaption() {
    if (!EditedOptions) return;
    setWindowTitle(QStr(OStr::Caption) + QStr(OStr::CaptionMachine) +
                   QString::number(EditedOptions->MachineID) + QStr(OStr::CaptionDash) +
                   QString::fromStdString(EditedOptions->MachineName) + QStr(OStr::CaptionEnd));
}

bool TFormOptions::event(QEvent* event) {
    // The status bar shows the hint of the control under the mouse.
    if (event->type() == QEvent::StatusTip) {
        ui_->StatusBar1->showMessage(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QDialog::event(event);
}

void TFormOptions::BitBtn1Click() {
    if (!EditedOptions || okRunning_) return;
    okRunning_ = true;
    okCancelled_ = false;
    // A failure is told by the settings themselves; the logon step runs all the same.
    EditedOptions->Save();
    const bool complete = LogonStep();
    okRunning_ = false;
    // The dialog closed while the logon step waited for Autoenter (a logout took the right
    // away): the OK reports nothing and offers no restart.
    if (!complete || okCancelled_) return;
    accept();
}

void TFormOptions::done(int result) {
    if (okRunning_ && result != Accepted) okCancelled_ = true;
    QDialog::done(result);
    EditedOptions.reset();
}

}  // namespace kv
