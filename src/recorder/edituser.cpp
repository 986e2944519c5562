#include "recorder/edituser.h"

#include <QMessageBox>

#include "controls/helphook.h"
#include "recorder/login.h"
#include "recorder/optionsstrings.h"
#include "ui_edituser.h"

namespace kv {

TFormEditUser::TFormEditUser(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormEditUser>()) {
    ui_->setupUi(this);
    setWindowTitle(QStr(OStr::EditUserCaption));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    ui_->Label1->setText(QStr(OStr::EditUserName));
    ui_->Label2->setText(QStr(OStr::EditUserPass1));
    ui_->Label3->setText(QStr(OStr::EditUserPass2));
    ui_->EditName->setToolTip(QStr(OStr::EditUserNameHint));
    ui_->EditPass1->setToolTip(QStr(OStr::EditUserPass1Hint));
    ui_->EditPass2->setToolTip(QStr(OStr::EditUserPass2Hint));
    ui_->BitBtn1->setText(QStr(OStr::EditUserOk));
    ui_->BitBtn2->setText(QStr(OStr::EditUserCancel));
    ui_->BitBtn3->setText(QStr(OStr::EditUserHelp));
    ui_->EditName->setMaxLength(MaxName);
    for (QLineEdit* edit : {ui_->EditPass1, ui_->EditPass2}) {
        edit->setMaxLength(MaxPassword);
        edit->setEchoMode(QLineEdit::Password);
        edit->setContextMenuPolicy(Qt::NoContextMenu);
    }
    MessageBox = [this](const QString& text, const QString& caption) {
        QMessageBox::critical(this, caption, text);
    };
    connect(ui_->BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(ui_->BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->BitBtn3, &QPushButton::clicked, this,
            [] { THelpHook::Instance().ShowContext(HelpContext); });
    THelpHook::SetHelpContext(this, HelpContext);
}

TFormEditUser::~TFormEditUser() = default;

void TFormEditUser::Prepare(const QString& name, bool keepPassword) {
    keepPassword_ = keepPassword;
    ui_->EditName->setText(name);
    Forget();
    const QString hint = keepPassword ? QStr(OStr::EditUserKeepHint) : QString();
    ui_->EditPass1->setPlaceholderText(hint);
    ui_->EditPass2->setPlaceholderText(hint);
    ui_->EditName->setFocus();
}

QString TFormEditUser::Name() const { return ui_->EditName->text(); }
QString TFormEditUser::Password() const { return ui_->EditPass1->text(); }
bool TFormEditUser::KeepsPassword() const {
    return keepPassword_ && ui_->EditPass1->text().isEmpty() && ui_->EditPass2->text().isEmpty();
}

void TFormEditUser::Forget() {
    ForgetPassword(ui_->EditPass1);
    ForgetPassword(ui_->EditPass2);
}

void TFormEditUser::BitBtn1Click() {
    if (ui_->EditPass1->text() != ui_->EditPass2->text()) {
        MessageBox(QStr(OStr::EditUserMismatch), QStr(OStr::EditUserError));
        ui_->EditPass1->setFocus();
        return;
    }
    accept();
}

}  // namespace kv
