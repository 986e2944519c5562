// The rights page of the settings dialog: the user list of the copy and each user's rights.
// User 0 is the administrator, user 1 the pseudo-user whose rights everybody has before a
// login; neither can be deleted, and the pseudo-user has no name or password to edit.
#include <QAction>
#include <QGroupBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QSignalBlocker>

#include "recorder/edituser.h"
#include "recorder/options.h"
#include "recorder/optionsstrings.h"
#include "ui_options.h"

namespace kv {

namespace {
constexpr int RightCount = 7;
constexpr int FirstOrdinaryUser = 2;
}  // namespace

void TFormOptions::FillRightsList() {
    ui_->GroupBoxUsers->setTitle(QStr(OStr::Users));
    ui_->GroupBoxUserRights->setTitle(QStr(OStr::RightsGroup));
    for (int right = 0; right < RightCount; ++right) {
        auto* item = new QListWidgetItem(QStr(OStr::RightSetup, right), ui_->ListBoxUserRights);
        item->setCheckState(Qt::Unchecked);
    }
}

void TFormOptions::ConnectUsersPage() {
    usersMenu_ = new QMenu(this);
    ActionEditUser = usersMenu_->addAction(QStr(OStr::EditUser), this, &TFormOptions::ActionEditUserExecute);
    ActionAddUser = usersMenu_->addAction(QStr(OStr::AddUser), this, &TFormOptions::ActionAddUserExecute);
    ActionDeleteUser = usersMenu_->addAction(QStr(OStr::DeleteUser), this, &TFormOptions::ActionDeleteUserExecute);
    usersMenu_->setDefaultAction(ActionEditUser);
    ui_->ListBoxUsers->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui_->ListBoxUsers, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        usersMenu_->popup(ui_->ListBoxUsers->viewport()->mapToGlobal(at));
    });
    connect(ui_->ListBoxUsers, &QListWidget::currentRowChanged, this, [this] { ShowUserRights(); });
    connect(ui_->ListBoxUsers, &QListWidget::itemDoubleClicked, this, [this] { ActionEditUserExecute(); });
    connect(ui_->ListBoxUserRights, &QListWidget::itemChanged, this, [this] { RightTicked(); });
    ui_->ListBoxUsers->installEventFilter(this);
}

bool TFormOptions::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->ListBoxUsers && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            ActionEditUserExecute();
            return true;
        case Qt::Key_Insert:
            ActionAddUserExecute();
            return true;
        case Qt::Key_Delete:
            ActionDeleteUserExecute();
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

int TFormOptions::SelectedUser() const { return ui_->ListBoxUsers->currentRow(); }

void TFormOptions::FillUserList() {
    const QSignalBlocker blocker(ui_->ListBoxUsers);
    ui_->ListBoxUsers->clear();
    for (const auto& name : EditedOptions->UserNames)
        ui_->ListBoxUsers->addItem(QString::fromStdString(name));
    ui_->ListBoxUsers->setCurrentRow(0);
    ShowUserRights();
}

void TFormOptions::RefreshUserList() {
    if (!EditedOptions) return;
    int row = SelectedUser();
    {
        const QSignalBlocker blocker(ui_->ListBoxUsers);
        ui_->ListBoxUsers->clear();
        for (const auto& name : EditedOptions->UserNames)
            ui_->ListBoxUsers->addItem(QString::fromStdString(name));
        const int count = ui_->ListBoxUsers->count();
        if (row < 0) row = 0;
        if (row >= count) row = count - 1;
        ui_->ListBoxUsers->setCurrentRow(row);
    }
    ShowUserRights();
}

void TFormOptions::ShowUserRights() {
    if (!EditedOptions) return;
    const int user = SelectedUser();
    const bool valid = user >= 0 && static_cast<std::size_t>(user) < EditedOptions->UserRights.size();
    const auto word = valid ? static_cast<std::uint32_t>(EditedOptions->UserRights[static_cast<std::size_t>(user)]) : 0u;
    const QSignalBlocker blocker(ui_->ListBoxUserRights);
    for (int right = 0; right < RightCount; ++right)
        ui_->ListBoxUserRights->item(right)->setCheckState(word & (1u << right) ? Qt::Checked : Qt::Unchecked);
    ui_->GroupBoxUserRights->setTitle(
        valid ? QStr(OStr::RightsFor) + QString::fromStdString(EditedOptions->UserNames[static_cast<std::size_t>(user)])
              : QStr(OStr::RightsGroup));
}

void TFormOptions::RightTicked() {
    const int user = SelectedUser();
    if (!EditedOptions || user < 0 || static_cast<std::size_t>(user) >= EditedOptions->UserRights.size()) return;
    std::uint32_t word = 0;
    for (int right = 0; right < RightCount; ++right)
        if (ui_->ListBoxUserRights->item(right)->checkState() == Qt::Checked) word |= 1u << right;
    // The administrator's ticks change the copy only: the administrator always has every right.
    EditedOptions->UserRights[static_cast<std::size_t>(user)] = static_cast<std::int32_t>(word);
}

void TFormOptions::ActionAddUserExecute() {
    if (!EditedOptions) return;
    FormEditUser->Prepare(QString(), false);
    const bool ok = ExecEditUser(*FormEditUser) == QDialog::Accepted;
    int added = -1;
    if (ok && EditedOptions) {
        TOptions& o = *EditedOptions;
        const int selected = SelectedUser();
        const auto at = static_cast<std::size_t>(selected >= FirstOrdinaryUser ? selected : FirstOrdinaryUser);
        const auto pos = static_cast<std::ptrdiff_t>(std::min(at, o.UserNames.size()));
        o.UserNames.insert(o.UserNames.begin() + pos, FormEditUser->Name().toStdString());
        o.Passwords.insert(o.Passwords.begin() + pos, FormEditUser->Password().toStdString());
        o.UserRights.insert(o.UserRights.begin() + pos, o.UserRights[1]);
        added = static_cast<int>(pos);
    }
    FormEditUser->Forget();
    RefreshUserList();
    // The new user is the one shown, with the rights just given.
    if (added >= 0) ui_->ListBoxUsers->setCurrentRow(added);
}

void TFormOptions::ActionDeleteUserExecute() {
    const int user = SelectedUser();
    if (!EditedOptions || user < 0) return;
    if (user < FirstOrdinaryUser) {
        StopBox(QStr(OStr::CannotDelete), QStr(OStr::WrongAction));
        return;
    }
    const auto i = static_cast<std::size_t>(user);
    const QString name = QString::fromStdString(EditedOptions->UserNames[i]);
    if (!QuestionBox(QStr(OStr::DeleteQuestion) + name + QStr(OStr::QuestionEnd), QStr(OStr::Attention)))
        return;
    if (!EditedOptions) return;  // closed meanwhile
    TOptions& o = *EditedOptions;
    const auto at = static_cast<std::ptrdiff_t>(i);
    o.UserNames.erase(o.UserNames.begin() + at);
    o.Passwords.erase(o.Passwords.begin() + at);
    o.UserRights.erase(o.UserRights.begin() + at);
    RefreshUserList();
}

void TFormOptions::ActionEditUserExecute() {
    const int user = SelectedUser();
    if (!EditedOptions || user < 0) return;
    if (user == 1) {
        StopBox(QStr(OStr::PseudoUserNote), QStr(OStr::CannotEdit));
        return;
    }
    const auto i = static_cast<std::size_t>(user);
    FormEditUser->Prepare(QString::fromStdString(EditedOptions->UserNames[i]), true);
    const bool ok = ExecEditUser(*FormEditUser) == QDialog::Accepted;
    if (ok && EditedOptions) {
        // A stored password is a hash and is never shown: fields left empty keep it.
        if (!FormEditUser->KeepsPassword()) EditedOptions->Passwords[i] = FormEditUser->Password().toStdString();
        if (user != 0) EditedOptions->UserNames[i] = FormEditUser->Name().toStdString();
    }
    FormEditUser->Forget();
    RefreshUserList();
}

}  // namespace kv
