#pragma once
// Logging in and out of the Recorder. The login dialog asks for a user of the list and a
// password, which only TOptions::Login sees: the dialog shows it as stars and forgets it as
// soon as it was tried.
#include <QDialog>

#include <functional>
#include <memory>

class QAction;
class QLineEdit;

namespace Ui {
class TFormLogin;
}

namespace kv {

class TOptions;

class TFormLogin : public QDialog {
    Q_OBJECT

public:
    static constexpr int HelpContext = 210;

    explicit TFormLogin(QWidget* parent = nullptr);
    ~TFormLogin() override;

    /// The user list the dialog works on; ProgramOptions when none was set.
    void SetOptions(TOptions* options) { options_ = options; }
    /// Tells the operator that the password was wrong; tests replace it.
    std::function<void(const QString& text, const QString& caption)> MessageBox;

    /// OK: the chosen user becomes current when the password is right, and the dialog
    /// closes; otherwise the operator is told and the dialog stays open.
    void BitBtn1Click();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    TOptions* options() const;

    std::unique_ptr<Ui::TFormLogin> ui_;
    TOptions* options_ = nullptr;
};

/// Overwrites the characters of a password field before they are let go, so that no copy of
/// the password outlives its use in the field's buffer, and empties it.
void ForgetPassword(QLineEdit* edit);

/// The one dialog of the program, created at start.
extern TFormLogin* FormLogin;

/// The login action: a journal line for the attempt, the dialog, and, only when a user
/// logged in, the journal line naming them, the switch of the two actions and
/// applyRights. A cancelled dialog leaves the station logged out as it was. Journal lines go
/// to DiskJournal when there is one. True when a user logged in.
bool UserLoginExecute(TFormLogin& dialog, TOptions& options, QAction* login, QAction* logout,
                      const std::function<void()>& applyRights);
/// The logout action: the journal line, the user without password current, applyRights,
/// and the two actions back.
void UserLogoutExecute(TOptions& options, QAction* login, QAction* logout,
                       const std::function<void()>& applyRights);

}  // namespace kv
