// The autostart page of the settings dialog and the step its OK button runs after the
// settings are saved: the computer's automatic logon (a LightDM drop-in that Autoenter
// writes with root's rights) and the station's autostart entry.
//
// The logon password is never stored and never shown. It is asked for only when the logon is
// switched on or given another name, and it reaches Autoenter on its standard input, which
// uses it for an account it has to create.
#include <pwd.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "engine/options.h"
#include "platform/autologon.h"
#include "platform/autostart.h"
#include "platform/errors.h"
#include "platform/process.h"
#include "platform/station.h"
#include "platform/systemactions.h"
#include "recorder/login.h"
#include "recorder/options.h"
#include "recorder/optionsstrings.h"
#include "ui_options.h"

namespace kv {

namespace logon = sys::logon;

namespace {

constexpr int BootFieldChars = 100;
constexpr const char* Pkexec = "/usr/bin/pkexec";

std::string CurrentAccountName() {
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) return pw->pw_name;
    return {};
}

std::string Lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void Wipe(std::string& secret) { std::fill(secret.begin(), secret.end(), '\0'); }

}  // namespace

void TFormOptions::ConnectLogonPage() {
    ui_->CheckBoxAutoLogon->setText(QStr(OStr::AutoLogon));
    ui_->LabelBootName->setText(QStr(OStr::BootName));
    ui_->LabelBootPass->setText(QStr(OStr::BootPass));
    ui_->LabelShiftNote->setText(QStr(OStr::ShiftNote));
    ui_->LabelShiftNote->setStyleSheet("color: red; font-weight: bold;");
    ui_->LabelLogonProblem->setWordWrap(true);
    ui_->CheckBoxAutoStart->setText(QStr(OStr::AutoStart));
    ui_->EditBootName->setMaxLength(BootFieldChars);
    ui_->EditBootPass->setMaxLength(BootFieldChars);
    ui_->EditBootPass->setEchoMode(QLineEdit::Password);
    ui_->EditBootPass->setContextMenuPolicy(Qt::NoContextMenu);
    connect(ui_->CheckBoxAutoLogon, &QCheckBox::toggled, this, [this](bool on) {
        ui_->EditBootName->setEnabled(on);
        ui_->EditBootPass->setEnabled(on);
    });
}

QString TFormOptions::LogonProblem() const {
    if (!logon::lightDmInstalled(SystemRoot)) return QStr(OStr::LogonNotSet) + QStr(OStr::NoLightDm);
    const bool direct = ::geteuid() == 0 || sys::systemSimulated();
    if (!direct && ::access(Pkexec, X_OK) != 0) return QStr(OStr::LogonNotSet) + QStr(OStr::NoPkexec);
    return {};
}

void TFormOptions::LoadAutoLogon() {
    const auto user = logon::autologinUser(SystemRoot);
    std::string name = user ? *user : CurrentAccountName();
    if (name.empty()) name = EditedOptions->UserNames.empty() ? std::string() : EditedOptions->UserNames[0];
    ui_->EditBootName->setText(QString::fromStdString(name));
    ui_->EditBootPass->clear();
    ui_->CheckBoxAutoLogon->setChecked(user.has_value());
    ui_->EditBootName->setEnabled(user.has_value());
    ui_->EditBootPass->setEnabled(user.has_value());
    SavedBootName = name;
    SavedAutoLogon = user.has_value();
    const QString problem = LogonProblem();
    ui_->LabelLogonProblem->setText(problem);
    ui_->LabelLogonProblem->setVisible(!problem.isEmpty());

    const auto entry = sys::readAutostart();
    std::error_code ec;
    if (!entry && std::filesystem::exists(sys::autostartEntryFile(), ec))
        StopBox(QStr(OStr::ReadError), QStr(OStr::Error));  // there, but it says nothing
    SavedAutoStart = entry && Lowered(*entry).find(Lowered(ProgramPath.string())) != std::string::npos;
    ui_->CheckBoxAutoStart->setChecked(SavedAutoStart);
}

bool TFormOptions::LogonStep() {
    const bool on = ui_->CheckBoxAutoLogon->isChecked();
    const std::string name = ui_->EditBootName->text().toStdString();
    const bool changing = on != SavedAutoLogon || (on && name != SavedBootName);
    auto stayOn = [this](QLineEdit* field) {
        ui_->PageControl1->setCurrentIndex(PageAutoStart);
        field->setFocus();
        return false;
    };
    if (on && changing && ui_->EditBootPass->text().isEmpty()) {
        StopBox(QStr(OStr::PasswordNeeded), QStr(OStr::EnterPassword));
        return stayOn(ui_->EditBootPass);
    }
    // The name goes into a file and to the account tools: only a plain account name does.
    if (on && changing && !logon::validAccountName(name)) {
        StopBox(QStr(OStr::BadLogonName), QStr(OStr::Error));
        return stayOn(ui_->EditBootName);
    }
    // Accounts that cannot be read are told, and the helper is asked all the same: it runs
    // with the rights to read them.
    if (on && changing && logon::accountState(SystemRoot, name) == logon::Account::Unknown)
        StopBox(QStr(OStr::AccessDenied), QStr(OStr::Error));
    if (changing) SaveAutoLogon();
    if (okCancelled_) return false;  // closed while Autoenter ran: nothing more is done
    SaveAutoStart();
    return true;
}

bool TFormOptions::SaveAutoLogon() {
    const bool on = ui_->CheckBoxAutoLogon->isChecked();
    const std::string name = ui_->EditBootName->text().toStdString();
    std::string password = ui_->EditBootPass->text().toStdString();
    ForgetPassword(ui_->EditBootPass);
    int result = logon::Done;
    const QString problem = LogonProblem();
    // Nothing to take back where there is no LightDM.
    if (!problem.isEmpty() && (on || logon::lightDmInstalled(SystemRoot))) {
        StopBox(problem, QStr(OStr::Error));
        Wipe(password);
        return false;
    }
    if (on || logon::autologinUser(SystemRoot)) {
        std::string input = on ? password + "\n" : std::string();
        result = RunAutoenter(on ? std::vector<std::string>{"on", name} : std::vector<std::string>{"off"}, input);
        Wipe(input);
    }
    Wipe(password);
    if (okCancelled_) return false;  // nobody is there to be told
    if (result == logon::Done) {
        SavedAutoLogon = on;
        if (on) SavedBootName = name;
        return true;
    }
    OStr reason = OStr::DropInNotWritten;
    switch (result) {
    case AutoenterMissing: reason = OStr::NoAutoenter; break;
    case PkexecMissing: reason = OStr::NoPkexec; break;
    case logon::NoLightDm: reason = OStr::NoLightDm; break;
    case logon::BadName: reason = OStr::BadLogonName; break;
    case logon::AccountNotCreated: reason = OStr::AccountNotCreated; break;
    case logon::NotAuthorized:
    case logon::NotAuthorizedDismissed: reason = OStr::NotAuthorized; break;
    default: break;
    }
    StopBox(QStr(OStr::LogonNotSet) + QStr(reason), QStr(OStr::Error));
    return false;
}

void TFormOptions::SaveAutoStart() {
    const bool on = ui_->CheckBoxAutoStart->isChecked();
    if (on == SavedAutoStart) return;
    const bool done = on ? sys::writeAutostart(ProgramPath) : sys::removeAutostart();
    if (!done) {
        StopBox(QStr(OStr::AutoStartNotSet) + QString::fromStdString(sys::errorText(sys::lastError())),
                QStr(OStr::Error));
        return;
    }
    SavedAutoStart = on;
}

int TFormOptions::StartAutoenter(const std::vector<std::string>& args, const std::string& input) {
    const auto helper = sys::programFile("Autoenter");
    if (::access(helper.c_str(), X_OK) != 0) return AutoenterMissing;
    std::vector<std::string> helperArgs;
    if (SystemRoot != "/") helperArgs = {"--root", SystemRoot.string()};
    helperArgs.insert(helperArgs.end(), args.begin(), args.end());
    if (sys::systemSimulated()) {
        std::string action = "logon";
        for (const auto& arg : args) action += " " + arg;
        sys::logSystemAction(action);
    }
    pid_t pid = 0;
    if (::geteuid() == 0 || sys::systemSimulated()) {
        pid = sys::startFileWithInput(helper, helperArgs, input);
    } else {
        // pkexec asks for an administrator's password in its own window.
        if (::access(Pkexec, X_OK) != 0) return PkexecMissing;
        helperArgs.insert(helperArgs.begin(), helper.string());
        pid = sys::startFileWithInput(Pkexec, helperArgs, input);
    }
    if (pid <= 0) return AutoenterMissing;
    // The station goes on while the helper works (pkexec may wait for the administrator).
    int code = -1;
    while (!sys::waitForExit(pid, std::chrono::milliseconds(50), &code)) {
        if (sys::lastError() != sys::Timeout) return -1;
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    return code;
}

}  // namespace kv
