#pragma once
// The name-and-password dialog that the settings dialog's user page opens to add or edit a
// user. Stored passwords are hashes and cannot be shown: when an existing user is edited the
// two password fields start empty, and left empty they keep the old password.
#include <QDialog>

#include <functional>
#include <memory>

namespace Ui {
class TFormEditUser;
}

namespace kv {

class TFormEditUser : public QDialog {
    Q_OBJECT

public:
    static constexpr int HelpContext = 170;
    static constexpr int MaxName = 25;
    static constexpr int MaxPassword = 8;

    explicit TFormEditUser(QWidget* parent = nullptr);
    ~TFormEditUser() override;

    /// Fills the fields: a new user (keepPassword false) or an existing one, whose password
    /// fields are left empty to keep it.
    void Prepare(const QString& name, bool keepPassword);
    QString Name() const;
    /// The new password; empty while the old one is kept (or a new user has none).
    QString Password() const;
    /// True when an existing user's password is to stay as it is.
    bool KeepsPassword() const;
    /// Overwrites both password fields; the caller does so once it has read them.
    void Forget();

    /// The error box; tests replace it.
    std::function<void(const QString& text, const QString& caption)> MessageBox;

    /// OK: closes unless the two passwords differ (then the operator is told).
    void BitBtn1Click();

private:
    std::unique_ptr<Ui::TFormEditUser> ui_;
    bool keepPassword_ = false;
};

}  // namespace kv
