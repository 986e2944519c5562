#include "recorder/userrights.h"

#include <QAction>
#include <QCheckBox>
#include <QMessageBox>
#include <QTabWidget>

#include "recorder/recorderstrings.h"
#include "recorder/texts.h"

namespace kv {

namespace {

// The caption's text belongs to the main window's table.
constexpr int RightsViolationCaption = 10373;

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

void ApplyUserRights(const TOptions& options, const TRightsTargets& t) {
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
        if (tab >= 0) t.Pages->setTabVisible(tab, options.CanControlCopyQueue());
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
