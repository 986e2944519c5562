#include "recorder/login.h"

#include <QAction>
#include <QMessageBox>

#include "controls/helphook.h"
#include "engine/disklog.h"
#include "engine/options.h"
#include "recorder/recorderstrings.h"
#include "ui_login.h"

namespace kv {

TFormLogin* FormLogin = nullptr;

namespace {

void journal(const std::string& line) {
    if (DiskJournal) DiskJournal->LogEvent(line);
}

void setLoggedIn(QAction* login, QAction* logout, bool loggedIn) {
    if (login) login->setEnabled(!loggedIn);
    if (logout) logout->setEnabled(loggedIn);
}

}  // namespace

void ForgetPassword(QLineEdit* edit) {
    QString text = edit->text();
    text.fill(QLatin1Char(' '));
    edit->setText(text);
    edit->clear();
}

TFormLogin::TFormLogin(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormLogin>()) {
    ui_->setupUi(this);
    setWindowTitle(QStr(RStr::LoginCaption));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    ui_->Label1->setText(QStr(RStr::LoginName));
    ui_->Label2->setText(QStr(RStr::LoginPassword));
    ui_->BitBtn1->setText(QStr(RStr::LoginOk));
    ui_->BitBtn2->setText(QStr(RStr::LoginCancel));
    ui_->BitBtn3->setText(QStr(RStr::LoginHelp));
    ui_->EditPass->setEchoMode(QLineEdit::Password);
    ui_->EditPass->setContextMenuPolicy(Qt::NoContextMenu);

    MessageBox = [this](const QString& text, const QString& caption) {
        QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, this);
        box.exec();
    };
    connect(ui_->BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(ui_->BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->BitBtn3, &QPushButton::clicked, this,
            [] { THelpHook::Instance().ShowContext(HelpContext); });
    THelpHook::SetHelpContext(this, HelpContext);
}

TFormLogin::~TFormLogin() = default;

TOptions* TFormLogin::options() const { return options_ ? options_ : ProgramOptions; }

void TFormLogin::showEvent(QShowEvent* event) {
    ui_->ComboBoxName->clear();
    if (TOptions* o = options()) {
        for (const auto& name : o->UserNames)
            ui_->ComboBoxName->addItem(QString::fromStdString(name));
        ui_->ComboBoxName->setCurrentIndex(o->CurrentUser);
    }
    ForgetPassword(ui_->EditPass);
    ui_->EditPass->setFocus();
    QDialog::showEvent(event);
}

void TFormLogin::hideEvent(QHideEvent* event) {
    ForgetPassword(ui_->EditPass);
    QDialog::hideEvent(event);
}

void TFormLogin::BitBtn1Click() {
    TOptions* o = options();
    std::string password = ui_->EditPass->text().toStdString();
    ForgetPassword(ui_->EditPass);
    const bool ok = o && o->Login(ui_->ComboBoxName->currentText().toStdString(), password);
    std::fill(password.begin(), password.end(), '\0');
    if (ok) {
        accept();
        return;
    }
    MessageBox(QStr(RStr::LoginWrongPassword), QStr(RStr::LoginDenied));
    ui_->EditPass->setFocus();
}

bool UserLoginExecute(TFormLogin& dialog, TOptions& options, QAction* login, QAction* logout,
                      const std::function<void()>& applyRights) {
    journal(LoadStr(RStr::JournalLoginAttempt));
    dialog.SetOptions(&options);
    const bool loggedIn = dialog.exec() == QDialog::Accepted && options.IsLoggedIn();
    if (!loggedIn) return false;
    journal(LoadStr(RStr::JournalUser) + options.GetUserName() + LoadStr(RStr::JournalLoggedIn));
    setLoggedIn(login, logout, true);
    if (applyRights) applyRights();
    return true;
}

void UserLogoutExecute(TOptions& options, QAction* login, QAction* logout,
                       const std::function<void()>& applyRights) {
    journal(LoadStr(RStr::JournalUser) + options.GetUserName() + LoadStr(RStr::JournalLoggedOut));
    options.CurrentUser = 1;
    if (applyRights) applyRights();
    setLoggedIn(login, logout, false);
}

}  // namespace kv
