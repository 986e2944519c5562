#include "recorder/userrights.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QPointer>

#include <algorithm>
#include <QMessageBox>
#include <QTabWidget>

#include "recorder/recorderstrings.h"
#include "recorder/texts.h"

namespace kv {

namespace {

// The caption's text belongs to the main window's table.
constexpr int RightsViolationCaption = 10373;
constexpr const char* RequiredRightProperty = "kvRequiredRight";

bool Lacks(const TOptions& options, const QWidget* w) {
    const QVariant right = w->property(RequiredRightProperty);
    return right.isValid() && !options.HasRight(static_cast<Right>(right.toUInt()));
}

bool Within(const QWidget* w, const std::vector<QPointer<QWidget>>& windows) {
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        for (const auto& window : windows)
            if (window == p) return true;
    }
    return false;
}

// Depth of a window in the chain of windows opened over one another.
int Depth(const QWidget* w) {
    int depth = 0;
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) ++depth;
    return depth;
}

void enable(const std::vector<QAction*>& actions, bool on) {
    for (QAction* a : actions)
        if (a) a->setEnabled(on);
}

void show(const std::vector<QWidget*>& widgets, bool on) {
    for (QWidget* w : widgets)
        if (w) w->setVisible(on);
}

}  // namespace

std::function<void(QWidget*, const QString&, const QString&)> MissingRightBox =
    [](QWidget* parent, const QString& text, const QString& caption) {
        QMessageBox::critical(parent, caption, text);
    };

void SetRequiredRight(QWidget* window, Right right) {
    if (window) window->setProperty(RequiredRightProperty, static_cast<uint>(right));
}

void CloseWindowsWithoutRight(const TOptions& options) {
    std::vector<QPointer<QWidget>> lost;
    for (QWidget* w : QApplication::allWidgets()) {
        if (w->isWindow() && w->isVisible() && Lacks(options, w)) lost.emplace_back(w);
    }
    if (lost.empty()) return;
    std::vector<QPointer<QWidget>> closing;
    for (QWidget* w : QApplication::allWidgets()) {
        if (w->isWindow() && w->isVisible() && Within(w, lost)) closing.emplace_back(w);
    }
    // Dialogs over a closing window go first, so that the one beneath them leaves its own
    // loop with nothing of theirs kept.
    std::stable_sort(closing.begin(), closing.end(),
                     [](const QPointer<QWidget>& a, const QPointer<QWidget>& b) { return Depth(a) > Depth(b); });
    for (const auto& w : closing) {
        if (!w || !w->isVisible()) continue;
        if (auto* dialog = qobject_cast<QDialog*>(w.data()))
            dialog->reject();
        else
            w->close();
    }
}

void ApplyUserRights(const TOptions& options, const TRightsTargets& t) {
    CloseWindowsWithoutRight(options);
    enable(t.Setup, options.CanSetup());

    const bool channels = options.CanListenChannels();
    if (t.DirectControl) {
        t.DirectControl->setVisible(channels);
        if (!channels && t.DirectControl->isChecked()) {
            t.DirectControl->setChecked(false);
            if (t.EndDirectControl) t.EndDirectControl();
        }
    }
    show(t.ListenChannelsWidgets, channels);
    enable(t.ListenChannelsActions, channels);

    const bool records = options.CanListenRecords();
    if (!records && t.StopPlayback) t.StopPlayback();
    enable(t.Playback, records);

    if (t.Pages && t.CopyQueuePage) {
        const int tab = t.Pages->indexOf(t.CopyQueuePage);
        const bool queue = options.CanControlCopyQueue();
        if (!queue && t.Pages->currentWidget() == t.CopyQueuePage && t.MainPage)
            t.Pages->setCurrentWidget(t.MainPage);
        if (tab >= 0) t.Pages->setTabVisible(tab, queue);
    }

    if (!t.ComplexFilter.empty() || t.ResetComplexFilter) {
        const bool filter = options.CanUseComplexFilter();
        if (t.DisableListUpdate) t.DisableListUpdate(true);
        show(t.ComplexFilter, filter);
        if (!filter && t.ResetComplexFilter) t.ResetComplexFilter();
        if (t.DisableListUpdate) t.DisableListUpdate(false);
    }
}

QString MissingRightText(Right right) {
    return right == RightViewJournal ? QStr(RStr::JournalViewDenied) : QStr(RStr::RightMissing);
}

bool RequireRight(const TOptions* options, Right right, QWidget* parent) {
    if (options && options->HasRight(right)) return true;
    if (MissingRightBox) MissingRightBox(parent, MissingRightText(right), Text(RightsViolationCaption));
    return false;
}

bool RequireRight(Right right, QWidget* parent) {
    return RequireRight(ProgramOptions, right, parent);
}

}  // namespace kv
