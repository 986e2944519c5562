#include "mixer/netdrive.h"

#include <QFileDialog>

#include "mixer/icons.h"
#include "mixer/mixerstrings.h"
#include "platform/errors.h"
#include "platform/machinefile.h"
#include "ui_netdrive.h"

namespace kv {

TFormNetDrive::TFormNetDrive(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormNetDrive>()) {
    ui_->setupUi(this);
    setWindowTitle(UiText(UiStr::NetCaption));
    setWindowIcon(MixerIcon(QStringLiteral("network")));
    ui_->LabelDrive->setText(UiText(UiStr::NetDrive));
    ui_->LabelFolder->setText(UiText(UiStr::NetFolder));
    ui_->ButtonBrowse->setText(UiText(UiStr::NetBrowse));
    ui_->ButtonOk->setText(UiText(UiStr::NetOK));
    ui_->ButtonCancel->setText(UiText(UiStr::NetCancel));
    ui_->LabelError->hide();
    ChooseFolder = [](QWidget* owner, const QString& start) {
        return QFileDialog::getExistingDirectory(owner, QString(), start, QFileDialog::ShowDirsOnly);
    };
    connect(ui_->ButtonBrowse, &QPushButton::clicked, this, [this] {
        const QString folder = ChooseFolder(this, ui_->EditFolder->text());
        if (!folder.isEmpty()) ui_->EditFolder->setText(folder);
    });
    connect(ui_->ButtonOk, &QPushButton::clicked, this, [this] {
        if (Connect()) accept();
    });
    connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    FillLetters();
}

TFormNetDrive::~TFormNetDrive() = default;

bool TFormNetDrive::FillLetters() {
    ui_->ComboBoxLetter->clear();
    for (const char letter : sys::freeDriveLetters()) {
        ui_->ComboBoxLetter->addItem(QString(QChar(letter)) + ":", QChar(letter));
    }
    const bool any = ui_->ComboBoxLetter->count() > 0;
    ui_->ButtonOk->setEnabled(any);
    if (!any) showError(UiText(UiStr::NetNoLetter));
    return any;
}

void TFormNetDrive::SetFolder(const QString& folder) { ui_->EditFolder->setText(folder); }

void TFormNetDrive::SetLetter(char letter) {
    const int i = ui_->ComboBoxLetter->findData(QChar(letter));
    if (i >= 0) ui_->ComboBoxLetter->setCurrentIndex(i);
}

QString TFormNetDrive::ErrorText() const { return ui_->LabelError->isHidden() ? QString() : ui_->LabelError->text(); }

void TFormNetDrive::showError(const QString& text) {
    ui_->LabelError->setText(text);
    ui_->LabelError->show();
}

bool TFormNetDrive::Connect() {
    const QString folder = ui_->EditFolder->text().trimmed();
    const QVariant letter = ui_->ComboBoxLetter->currentData();
    if (!letter.isValid()) {
        showError(UiText(UiStr::NetNoLetter));
        return false;
    }
    const std::filesystem::path path = folder.toStdString();
    if (sys::addRemoteDrive(letter.toChar().toLatin1(), path)) return true;
    switch (sys::lastError()) {
        case sys::PathNotFound:
            showError(UiText(UiStr::NetNotFolder) + folder);
            break;
        case sys::NotReady:
            showError(UiText(UiStr::NetNotMounted) + folder);
            break;
        case sys::AlreadyExists:
            if (const char taken = sys::driveOfFolder(path)) {
                showError(UiText(UiStr::NetTaken) + QChar(taken) + ":");
            } else {
                // The letter went to another program meanwhile.
                if (FillLetters()) showError(UiText(UiStr::NetLetterTaken));
            }
            break;
        default:
            showError(UiText(UiStr::NetWriteFailed) + QString::fromStdString(sys::lastErrorText()).trimmed());
    }
    return false;
}

}  // namespace kv
