#include "controls/filepropsafe.h"

#include <QMessageBox>
#include <QSignalBlocker>

#include <cstdio>

#include "controls/helphook.h"
#include "controls/strings.h"
#include "foundation/common.h"
#include "foundation/exceptions.h"
#include "foundation/names.h"
#include "foundation/report.h"
#include "platform/errors.h"
#include "platform/filesystem.h"
#include "ui_filepropsafe.h"

namespace kv {

namespace {

constexpr int CommentLimit = 127;
constexpr std::uint8_t MuLaw = 5;

QString text(CStr id) { return QString::fromStdString(LoadStr(id)); }
QString qs(const std::string& s) { return QString::fromStdString(s); }

// Only a header that still reads may be overwritten: the information in hand would
// otherwise replace whatever the file now holds.
bool headerReadable(const std::string& path) {
    TFileInfo probe;
    if (ReadHeader(probe, path)) return true;
    report(LoadStr(CStr::PropHeaderUnreadable) + path, SevError);
    return false;
}

bool saveReported(TFileInfo& info, const std::string& path) {
    if (SaveFileInfo(info, path)) {
        ReadAttributes(info, path);  // the marks as they now are on disk, for the next save
        return true;
    }
    report(LoadStr(CStr::PropSaveFailed) + path + "\n" + sys::lastErrorText(), SevError);
    return false;
}

// "14 ч. 05 м. 09,3 с.": the format of the string table, then the tenths.
QString startTimeText(TDateTime start) {
    const auto c = decodeDateTime(start);
    if (!c) return {};
    QString format = text(CStr::PropTimeFormat);
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    format.replace(QStringLiteral("hh"), two(c->hour));
    format.replace(QStringLiteral("nn"), two(c->minute));
    format.replace(QStringLiteral("ss"), two(c->second));
    QString tenths = text(CStr::PropTenthsFormat);
    tenths.replace(QStringLiteral("%.1d"), QString::number(c->millisecond / 100));
    return format + tenths;
}

}  // namespace

bool RewriteRecordInfo(const std::string& path, const std::function<bool(TFileInfo&)>& change) {
    TFileInfo info;
    if (!LoadFileInfo(info, path)) {
        report(LoadStr(CStr::PropHeaderUnreadable) + path, SevError);
        return false;
    }
    if (!change(info)) return true;
    return saveReported(info, path);
}

TFormFilePropSafe::TFormFilePropSafe(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormFilePropSafe>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint);
    setModal(false);
    THelpHook::SetHelpContext(this, HelpContext);

    const std::pair<QLabel*, CStr> captions[] = {
        {ui_->Label1, CStr::PropStartDate},      {ui_->Label2, CStr::PropStartTime},
        {ui_->Label3, CStr::PropChannelNo},      {ui_->LabelMachineNum_, CStr::PropMachineNo},
        {ui_->LabelMachineName_, CStr::PropMachineName}, {ui_->Label5, CStr::PropKeep},
        {ui_->Label6, CStr::PropCompression},    {ui_->Label7, CStr::PropSignalType},
        {ui_->Label8, CStr::PropComment},        {ui_->Label9, CStr::PropFileSize},
        {ui_->Label10, CStr::PropLength},        {ui_->LabelExpired, CStr::PropExpired},
        {ui_->Label11, CStr::PropLocalChannel},  {ui_->Label4, CStr::PropChannelName},
    };
    for (const auto& [label, id] : captions) label->setText(text(id));
    ui_->CheckBoxArchived->setText(text(CStr::PropArchived));
    ui_->CheckBoxReadOnly->setText(text(CStr::PropUndeletable));
    ui_->BitBtnOk->setText(text(CStr::PropOk));
    ui_->BitBtn2->setText(text(CStr::PropClose));
    ui_->BitBtn3->setText(text(CStr::PropHelp));
    ui_->BitBtnFix->setText(text(CStr::PropFix));

    ui_->ComboSignalType->addItem(text(CStr::PropVoice));
    ui_->ComboSignalType->addItem(text(CStr::PropTelemetry));
    ui_->ComboSignalType->setCurrentIndex(0);
    ui_->ComboSignalType->setEnabled(false);
    setWindowTitle(text(CStr::PropNotLoaded));
    for (auto* value : {ui_->LabelDate, ui_->LabelTime, ui_->LabelChanNum,
                        ui_->LabelLocalChannelNum, ui_->LabelChanName, ui_->LabelMachineNum,
                        ui_->LabelMachineName, ui_->LabelDaysToStore, ui_->LabelCompress,
                        ui_->LabelFileSize, ui_->LabelFileLength}) {
        value->clear();
    }
    for (auto* w : std::initializer_list<QWidget*>{ui_->LabelMachineNum, ui_->LabelMachineNum_,
                                                   ui_->LabelMachineName, ui_->LabelMachineName_,
                                                   ui_->LabelExpired, ui_->BitBtnFix,
                                                   ui_->BitBtnOk}) {
        w->hide();
    }

    connect(ui_->Memo, &QPlainTextEdit::textChanged, this, [this] {
        const QString t = ui_->Memo->toPlainText();
        if (t.size() > CommentLimit) {
            const QSignalBlocker block(ui_->Memo);
            ui_->Memo->setPlainText(t.left(CommentLimit));
            ui_->Memo->moveCursor(QTextCursor::End);
        }
        edited();
    });
    connect(ui_->ComboSignalType, &QComboBox::currentIndexChanged, this, [this] { edited(); });
    connect(ui_->CheckBoxArchived, &QCheckBox::toggled, this, [this] { edited(); });
    connect(ui_->CheckBoxReadOnly, &QCheckBox::toggled, this, [this] { edited(); });
    connect(ui_->BitBtnOk, &QPushButton::clicked, this, &TFormFilePropSafe::Save);
    connect(ui_->BitBtnFix, &QPushButton::clicked, this, &TFormFilePropSafe::Fix);
    connect(ui_->BitBtn2, &QPushButton::clicked, this, &QDialog::close);
    connect(ui_->BitBtn3, &QPushButton::clicked, this,
            [] { THelpHook::Instance().ShowContext(HelpContext); });
}

TFormFilePropSafe::~TFormFilePropSafe() = default;

void TFormFilePropSafe::showMessage(const QString& message, const QString& caption) {
    if (MessageBox) {
        MessageBox(message, caption);
        return;
    }
    QMessageBox::warning(this, caption, message, QMessageBox::Ok);
}

void TFormFilePropSafe::edited() {
    if (!filling_) ui_->BitBtnOk->show();
}

bool TFormFilePropSafe::ShowFileProperties(const std::string& path) {
    const QString caption = text(CStr::PropOpenErrorCaption);
    if (!sys::fileExists(path)) {
        showMessage(text(CStr::PropFile) + qs(path) + text(CStr::PropNotFound), caption);
        return false;
    }
    // Loaded aside: a file that does not read must not become the one a later OK writes.
    TFileInfo loaded;
    if (!LoadFileInfo(loaded, path)) {
        showMessage(text(CStr::PropCannotRead) + qs(path), caption);
        return false;
    }
    info_ = loaded;
    info_.FileName = path;

    filling_ = true;
    setWindowTitle(text(CStr::PropCaptionOf) + qs(path));
    ui_->LabelDate->setText(qs(formatLongDate(info_.Start)));
    ui_->LabelTime->setText(startTimeText(info_.Start));
    ui_->LabelChanNum->setText(QString::number(GlobalChannelNumber(info_.MachineID, info_.Channel)));
    ui_->LabelLocalChannelNum->setText(QString::number(info_.Channel + 1) +
                                       text(CStr::PropChannelOf) +
                                       QString::number(info_.Channel % 4 + 1) +
                                       text(CStr::PropOnBoard) +
                                       QString::number(info_.Channel / 4 + 1) + QStringLiteral(")"));
    ui_->LabelChanName->setText(qs(info_.ChannelName));
    ui_->LabelMachineNum->setText(QString::number(info_.MachineID));
    ui_->LabelMachineName->setText(qs(info_.MachineName));
    const bool machineShown = !ownMachine_ || *ownMachine_ != info_.MachineID;
    for (auto* w : {ui_->LabelMachineNum, ui_->LabelMachineNum_, ui_->LabelMachineName,
                    ui_->LabelMachineName_}) {
        w->setVisible(machineShown);
    }
    ui_->LabelDaysToStore->setText(qs(DaysText(info_.DaysToKeep)));
    ui_->LabelExpired->setVisible(KeepUntilTime(info_) < Now());
    ui_->LabelCompress->setText(info_.Compression < CompressionCount
                                    ? QString::fromLatin1(CompressionTable[info_.Compression].Name)
                                    : QString());
    ui_->CheckBoxReadOnly->setChecked(info_.Protected);
    ui_->CheckBoxArchived->setChecked(info_.Archived);
    ui_->ComboSignalType->setCurrentIndex(info_.DataType);
    ui_->ComboSignalType->setEnabled(info_.Compression == MuLaw);
    ui_->Memo->setPlainText(qs(info_.Comment));
    ui_->LabelFileSize->setText(QString::number(info_.FileSize) + text(CStr::PropBytes));
    ui_->LabelFileLength->setText(qs(DurationText(info_.Duration)));
    filling_ = false;

    UpdateCaption();
    ui_->BitBtnOk->hide();
    if (!isVisible()) show();
    return true;
}

void TFormFilePropSafe::UpdateCaption() {
    const bool agree = CheckFileTimes(info_);
    ui_->BitBtnFix->setVisible(!agree);
    QString caption = text(CStr::PropCaptionOf) + qs(info_.FileName);
    if (!agree) caption += text(CStr::PropDamagedAttributes);
    setWindowTitle(caption);
}

bool TFormFilePropSafe::writeBack() {
    const std::string& path = info_.FileName;
    if (path.empty() || !sys::fileExists(path) || !headerReadable(path)) return false;
    saveReported(info_, path);
    UpdateCaption();
    return true;
}

void TFormFilePropSafe::Save() {
    info_.Comment = ui_->Memo->toPlainText().left(CommentLimit).toStdString();
    info_.DataType = static_cast<std::uint8_t>(std::max(ui_->ComboSignalType->currentIndex(), 0));
    info_.Protected = ui_->CheckBoxReadOnly->isChecked();
    info_.Archived = ui_->CheckBoxArchived->isChecked();
    // Even a failed write may have changed part of the file: the list shows what is there.
    if (writeBack() && OnSaved) OnSaved();
    close();
}

void TFormFilePropSafe::Fix() { writeBack(); }

}  // namespace kv
