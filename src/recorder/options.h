#pragma once
// The settings dialog. It never edits the live settings: each time it is shown it reads a
// copy of its own from the registry, the operator edits the copy, and OK saves it and then
// sets the computer's automatic logon and the autostart entry. The running program keeps
// its settings until it is restarted; the main window offers that.
//
// One class, one file per page: options_storage.cpp, options_channels.cpp, options_users.cpp
// and options_logon.cpp; the frame and the system page are here.
#include <QDialog>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/options.h"

class QListWidgetItem;

namespace Ui {
class TFormOptions;
}

namespace kv {

class TFormEditUser;

/// What the dialog learns of the running board set: how many slots it has and the model of
/// the board in each (-1 for a dummy board standing in for one that was not found).
struct TRunningBoards {
    bool Exists = false;
    std::array<int, MaxBoards> Model{-1, -1, -1, -1};
};
/// The board set of this program, read on the main thread.
TRunningBoards ReadRunningBoards();

class TFormOptions : public QDialog {
    Q_OBJECT

public:
    static constexpr int HelpContext = 300;
    // Pages of PageControl1.
    enum Page { PageSystem, PageAutoStart, PageStorage, PageRights, PageChannels };

    explicit TFormOptions(QWidget* parent = nullptr);
    ~TFormOptions() override;

    // The private copy, created when the dialog is shown and gone when it closes.
    std::unique_ptr<TOptions> EditedOptions;
    int CurrentBoard = 0;
    int CurrentChannel = 0;
    // The automatic logon and the autostart entry as last read or written. The logon
    // password is never kept: it is asked for when the logon is switched on or renamed.
    std::string SavedBootName;
    bool SavedAutoLogon = false;
    bool SavedAutoStart = false;

    // What the dialog touches outside itself; tests replace them.
    std::function<TRunningBoards()> RunningBoards = ReadRunningBoards;
    /// The folder the logon files are under: "/", or a simulated station's stand-in.
    std::filesystem::path SystemRoot;
    /// Runs Autoenter with the arguments and the input; its logon::Result, or one of the
    /// Autoenter* codes below when it could not be started.
    std::function<int(const std::vector<std::string>& args, const std::string& input)> RunAutoenter;
    static constexpr int AutoenterMissing = -2;
    static constexpr int PkexecMissing = -3;
    /// The program the autostart entry starts.
    std::filesystem::path ProgramPath;
    std::function<void(const QString& text, const QString& caption)> StopBox;
    std::function<bool(const QString& text, const QString& caption)> QuestionBox;
    std::function<int(TFormEditUser& dialog)> ExecEditUser;

    TFormEditUser& EditUserDialog() { return *FormEditUser; }

    /// OK: saves the copy, runs the logon step and closes, unless that step asks for more.
    void BitBtn1Click();

    // The users page's actions, also reached by keys and the pop-up menu.
    void ActionAddUserExecute();
    void ActionEditUserExecute();
    void ActionDeleteUserExecute();

    /// Every close, OK or not, lets the copy go.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void UpdateFormCaption();
    void PutSystemSettings();
    void ConnectSystemPage();
    void SetHelpContexts();

    // Storage (options_storage.cpp).
    void ListDrives();
    void ConnectStoragePage();
    void PutStorageSettings();
    void DevicesItemChanged(int item);
    void ShowDeviceSheets();
    void HddCurrentChanged();
    void HddItemChanged(QListWidgetItem* item);
    void ShowStorageSummary();
    void RemovableChosen(int device);
    QString DriveInfoText(char letter, bool longForm) const;

    // Channels (options_channels.cpp).
    void ConnectChannelPage();
    void RebuildBoards();
    void BoardTabChange(int index);
    void ChannelTabChange(int index);
    void ChannelListClick(int row);
    void FillCompressionList();
    void ShowChannelSettings();
    void ShowChannelEnables();
    void UpdateChannelIcons();
    void SelectChannelLine();
    QString ChannelListCaption(int n) const;
    void NumBoardsChanged(int value);
    void ChannelChanged();
    void ButtonForAllClick();
    TChannelOptions& Channel();
    TBoardOptions& Board();

    // Users and rights (options_users.cpp).
    void FillRightsList();
    void ConnectUsersPage();
    void FillUserList();
    void RefreshUserList();
    void ShowUserRights();
    void RightTicked();
    int SelectedUser() const;

    // Automatic logon and autostart (options_logon.cpp).
    void ConnectLogonPage();
    void LoadAutoLogon();
    /// False when the dialog must stay open for the operator to complete the page.
    bool LogonStep();
    bool SaveAutoLogon();
    void SaveAutoStart();
    int StartAutoenter(const std::vector<std::string>& args, const std::string& input);
    QString LogonProblem() const;

    std::unique_ptr<Ui::TFormOptions> ui_;
    std::unique_ptr<TFormEditUser> FormEditUser;
    TRunningBoards boards_;
    bool loading_ = false;   // values are being put into controls, not changed by the operator
    bool okRunning_ = false;    // OK's save and logon step run
    bool okCancelled_ = false;  // the dialog was closed by something else meanwhile
    std::string floppyLetters_, mirrorLetters_;  // drive letters of the two combos' items
    std::vector<char> hddLetters_;             // letters of ListBoxHDD's items
    class QMenu* usersMenu_ = nullptr;
    class QAction *ActionEditUser = nullptr, *ActionAddUser = nullptr, *ActionDeleteUser = nullptr;
};

/// The one settings dialog of the program, created with the main window.
extern TFormOptions* FormOptions;

class TFormKZ310Recorder;
/// The main window's EditOptions: the dialog for a user with the right, then the question
/// whether to restart now; Yes closes the window with RestartRequested set.
void EditOptionsExecute(TFormKZ310Recorder& window, TFormOptions& dialog);
/// Makes dialog the program's settings dialog, opened by the window's EditOptions and closed
/// unsaved by a logout that takes the right away.
void InstallOptionsDialog(TFormKZ310Recorder& window, TFormOptions& dialog);

}  // namespace kv
