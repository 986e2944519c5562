#include "controls/formatdrive.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>

#include "controls/helphook.h"
#include "controls/strings.h"
#include "platform/errors.h"
#include "platform/station.h"
#include "platform/volume.h"
#include "ui_formatdrive.h"

namespace kv {

namespace {

QString Str(CStr id) { return QString::fromStdString(LoadStr(id)); }

QString DriveName(char letter) { return QString(QChar(letter)).toUpper() + QStringLiteral(":"); }

}  // namespace

TFormFormatDrive::TFormFormatDrive(char letter, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormFormatDrive>()), letter_(letter) {
    ui_->setupUi(this);
    setWindowTitle(Str(CStr::FormatCaption) + DriveName(letter));
    ui_->LabelVolume->setText(Str(CStr::FormatLabel));
    ui_->ButtonStart->setText(Str(CStr::FormatStart));
    ui_->ButtonClose->setText(Str(CStr::FormatClose));
    ui_->ButtonStart->setIcon(style()->standardIcon(QStyle::SP_DriveHDIcon));
    ui_->ButtonClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    Ask = [this](const QString& text, const QString& caption) {
        return QMessageBox::warning(this, caption, text, QMessageBox::Yes | QMessageBox::No,
                                    QMessageBox::No) == QMessageBox::Yes;
    };
    Tell = [this](const QString& text, const QString& caption) {
        QMessageBox::critical(this, caption, text);
    };
    connect(ui_->ButtonStart, &QPushButton::clicked, this, [this] { StartFormat(); });
    connect(ui_->ButtonClose, &QPushButton::clicked, this, &QDialog::reject);
    THelpHook::SetHelpContext(this, 270);
    ShowDrive();
}

TFormFormatDrive::~TFormFormatDrive() = default;

void TFormFormatDrive::ShowDrive() {
    ui_->LabelDrive->setText(Str(CStr::FormatCaption) + DriveName(letter_));
    const auto* drive = sys::Machine::current().drive(letter_);
    const bool device = drive && !drive->device.empty();
    ui_->LabelPlace->setText(drive ? (device ? Str(CStr::FormatDeviceDrive) +
                                                   QString::fromStdString(drive->device)
                                             : Str(CStr::FormatFolderDrive) +
                                                   QString::fromStdString(drive->path.string()))
                                   : QString());
    sys::VolumeInfo info;
    if (!sys::readVolume(letter_, info)) {
        ui_->LabelCapacity->setText(Str(CStr::FormatNoMedium));
        ui_->LabelFileSystem->clear();
        return;
    }
    const auto space = sys::volumeSpace(letter_);
    ui_->LabelCapacity->setText(Str(CStr::FormatCapacity) +
                                (space.totalBytes >= 0
                                     ? QString::number(space.totalBytes / 1048576) +
                                           Str(CStr::FormatMegabytes)
                                     : QStringLiteral("?")));
    ui_->LabelFileSystem->setText(Str(CStr::FormatFileSystem) +
                                  QString::fromStdString(info.fileSystem));
    ui_->EditLabel->setText(QString::fromStdString(info.label));
}

bool TFormFormatDrive::StartFormat() {
    const auto label = ui_->EditLabel->text().toStdString();
    if (!sys::validVolumeLabel(label, sys::labelRules(letter_))) {
        Tell(Str(CStr::LabelInvalid), Str(CStr::FormatWarningCaption));
        return false;
    }
    if (!Ask(Str(CStr::FormatQuestion) + DriveName(letter_) + Str(CStr::FormatQuestionTail),
             Str(CStr::FormatWarningCaption)))
        return false;
    ui_->LabelStatus->setText(Str(CStr::FormatRunning));
    ui_->ButtonStart->setEnabled(false);
    ui_->ButtonClose->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QApplication::processEvents();
    const bool formatted = sys::formatVolume(letter_, label);
    const auto reason = QString::fromStdString(sys::lastErrorText());
    QApplication::restoreOverrideCursor();
    ui_->ButtonStart->setEnabled(true);
    ui_->ButtonClose->setEnabled(true);
    if (!formatted) {
        ui_->LabelStatus->setText(Str(CStr::FormatFailed) + reason);
        Tell(Str(CStr::FormatFailed) + reason, Str(CStr::FormatWarningCaption));
        ShowDrive();
        return false;
    }
    ui_->LabelStatus->setText(Str(CStr::FormatDone));
    accept();
    return true;
}

int FormatDrive(QWidget* parent, char letter) {
    if (sys::driveKind(letter) != sys::DriveType::Removable) {
        QMessageBox::critical(parent, Str(CStr::FormatWarningCaption),
                              Str(CStr::FormatNotRemovable) + DriveName(letter) +
                                  Str(CStr::FormatNotRemovableTail));
        return 1;
    }
    TFormFormatDrive window(letter, parent);
    return window.exec() == QDialog::Accepted ? 0 : 1;
}

}  // namespace kv
