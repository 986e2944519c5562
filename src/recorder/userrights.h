#pragma once
// What the current user's rights do to the main window. The controls are only a hint: each
// action checks its right again when it runs (RequireRight), because a shortcut, a timer or
// a control enabled by mistake reaches it just as well.
#include <QString>

#include <functional>
#include <vector>

#include "engine/options.h"

class QAction;
class QCheckBox;
class QTabWidget;
class QWidget;

namespace kv {

/// The parts of the main window that rights show, hide, enable or disable. A part left
/// empty is skipped.
struct TRightsTargets {
    // Setup: the settings dialog and the quick channel setup.
    std::vector<QAction*> Setup;
    // Listening to channels: the direct-control check box and its group are shown, its
    // action enabled. Without the right the box is unchecked and EndDirectControl runs.
    QCheckBox* DirectControl = nullptr;
    std::vector<QWidget*> ListenChannelsWidgets;
    std::vector<QAction*> ListenChannelsActions;
    std::function<void()> EndDirectControl;
    // Listening to records: without the right StopPlayback runs first.
    std::function<void()> StopPlayback;
    std::vector<QAction*> Playback;
    // Controlling the copy queue: the page's tab. A user without the right who looks at
    // the page is taken to MainPage.
    QTabWidget* Pages = nullptr;
    QWidget* CopyQueuePage = nullptr;
    QWidget* MainPage = nullptr;
    // The complex filter of the archive: its controls are shown, or hidden and reset by
    // ResetComplexFilter, between DisableListUpdate(true) and (false), so that the list is
    // scanned once.
    std::vector<QWidget*> ComplexFilter;
    std::function<void()> ResetComplexFilter;
    std::function<void(bool)> DisableListUpdate;
};

/// Puts the current user's rights onto the targets. First of all every window that needs a
/// right the user lacks is closed (CloseWindowsWithoutRight).
void ApplyUserRights(const TOptions& options, const TRightsTargets& targets);

/// Marks a window as one that only a user with the right may have open.
void SetRequiredRight(QWidget* window, Right right);
/// Closes every shown window marked with a right the current user lacks, and every window
/// opened over one of them, the innermost first: a dialog is rejected (its Cancel, so
/// nothing of it is kept), any other window closed.
void CloseWindowsWithoutRight(const TOptions& options);

/// What the operator is told when the right is missing.
QString MissingRightText(Right right);

/// True when the current user of ProgramOptions has the right. Otherwise the operator is
/// told (an error box) and false: call it first thing in an action that needs the right.
bool RequireRight(Right right, QWidget* parent = nullptr);
/// The same for a given user list.
bool RequireRight(const TOptions* options, Right right, QWidget* parent = nullptr);

/// Shows the box of a missing right; tests replace it.
extern std::function<void(QWidget* parent, const QString& text, const QString& caption)>
    MissingRightBox;

}  // namespace kv
