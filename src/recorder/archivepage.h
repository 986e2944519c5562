#pragma once
// The record archive page: the conditions that pick records (days, a time of day from and to,
// channels, five attributes, a drive) handed to the record list in one fixed order, the totals
// above the list, and what the operator does with the chosen records: properties, copy,
// attribute changes and export to WAV.
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/drivelist.h"
#include "controls/rangecalendar.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QMenu;
class QTimeEdit;

namespace Ui {
class TArchivePage;
}

namespace kv {

class TFileFindListView;
class TFileInfo;
class TFormCopyFiles;
class TFormFilePropSafe;
class TFormPlayFileProgress;
class TSaveAsWav;

/// The quick ranges of the calendar's menu.
enum class QuickRange { LastHour, LastDay, Today, LastWeek, LastMonth };

/// What a quick range puts into the filter controls. Pickers without a value are unchanged.
struct TQuickRangeValues {
    QDate Start, End;
    bool FromTicked = false, ToTicked = false;
    std::optional<QTime> From, To;
};
TQuickRangeValues QuickRangeValues(QuickRange range, const QDateTime& now);

/// A three-state attribute item as the record list's filter byte: a ticked item asks for
/// the property (1), an unticked one for its absence (2), a grayed one for neither (0).
std::uint8_t FilterValue(Qt::CheckState state);
/// The attribute list's hint for the five items' states, in their order.
QString AttributeFilterHint(const std::vector<Qt::CheckState>& states);

/// The hard disk first, the configured removable drives next, then every other drive of the
/// station in the order c to z, a, b.
std::vector<TDriveChoice> DriveChoices();

class TArchivePage : public QWidget {
    Q_OBJECT

public:
    static constexpr int HelpContext = 50;

    explicit TArchivePage(QWidget* parent = nullptr);
    ~TArchivePage() override;

    // Steps of the start, in the order the main window calls them.
    void FillFilterList();
    void FillDriveList();
    void FillChannelList();
    void SetCalendarToday();
    void FillTimeMenus();
    /// The first fill of the list; from then on the timers repeat deferred refreshes and,
    /// while auto-refresh is on, rescan when new records were written.
    void FirstFill();
    void FreeDriveList();
    /// Without the right to the complex filter the time, attribute and drive filters are
    /// hidden and put back to values that do not restrict the list; once the list has been
    /// filled it is rescanned under them.
    void ApplyComplexFilterRight(bool allowed);

    /// Hands the conditions to the list and rescans it.
    void MonthCalendar2Click();
    void CheckListBoxFileListFilterClick();
    void ClearChannelFilterClick();
    void CheckBoxDateFromClick();
    void CheckBoxDateToClick();
    void TimeFromItemClick(int tag);
    void TimeToItemClick(int tag);
    void QuickRangeClick(QuickRange range);
    void MenuLastHourClick() { QuickRangeClick(QuickRange::LastHour); }
    void MenuLastDayClick() { QuickRangeClick(QuickRange::LastDay); }
    void MenuLastTodayClick() { QuickRangeClick(QuickRange::Today); }
    void MenuLastWeekClick() { QuickRangeClick(QuickRange::LastWeek); }
    void MenuLastMonthClick() { QuickRangeClick(QuickRange::LastMonth); }
    void ShowAllTimesClick();
    void RefreshDrivesClick() { FillDriveList(); }
    /// The grid's "last records" of one channel row: that channel over the last day.
    void ShowLastFiles(int row);
    void ComboBoxFileListDevicesChange();
    void FileFindListViewSelectItem();

    // Acting on the records chosen in the list (or, for properties and copy, on the line
    // chosen in the history list when that is the active control).
    void FilePropertiesExecute();
    void ActionFileCopyExecute();
    void ActionFileFixAttribExecute();
    void MenuSetProtectedClick();
    void MenuClearProtectedClick();
    void MenuResetArchAttrClick();
    void MenuSelectAllClick();
    void ActionFileRefreshExecute();
    void ActionAutoRefreshExecute();
    void SaveAsWAVfileClick();
    /// The five-second rescan: only while auto-refresh is on, once records were written, and
    /// only when the list's period takes in the present. The notice of new records is used up
    /// either way.
    void AutoRescan();

    /// The main window's actions that the page carries out; it connects them itself.
    void UseActions(QAction* properties, QAction* copy, QAction* fixAttributes, QAction* refresh,
                    QAction* autoRefresh, QAction* play);
    /// The recording-control page's history list, for properties and copy of its line.
    void UseHistoryList(QListWidget* history) { history_ = history; }

    TFileFindListView* FileFindListView() const;

    // The widgets, by the names the window uses for them.
    TRangeCalendar* MonthCalendar1() const;
    QCheckBox* CheckBoxDateFrom() const;
    QCheckBox* CheckBoxDateTo() const;
    QTimeEdit* DateTimePickerFrom() const;
    QTimeEdit* DateTimePickerTo() const;
    QListWidget* ListBoxChannels() const;
    QListWidget* CheckListBoxFileListFilter() const;
    QComboBox* ComboBoxFileListDevices() const;
    QLabel* LabelFileListSelectedInfo() const;
    QMenu* PopupMenuTime() const { return timeFrom_; }
    QMenu* PopupMenuTime1() const { return timeTo_; }
    QMenu* PopupMenuCalendar() const { return calendarMenu_; }
    QAction* ShowAllTimes() const { return showAllTimes_; }

    TFormCopyFiles& CopyDialog() { return *FormCopyFiles; }
    TFormFilePropSafe& PropertiesDialog() { return *FormFilePropSafe; }
    TFormPlayFileProgress& ProgressDialog() { return *FormPlayFileProgress; }
    TSaveAsWav& SaveAsWav() { return *saveWav_; }

    /// Several filter controls are being changed together: refreshes wait for the end.
    bool FilterUpdating = false;
    /// A refresh came while the list was rescanning; the one-second timer repeats it.
    bool ListRefreshPending = false;
    /// The start-up's first fill has run: changed filters rescan the list from then on.
    bool FirstFillDone = false;
    /// The program is changing the list: its selection handlers start no playback.
    bool ListBusy = false;

    /// A list selection offered a record to the playback thread, which took it.
    std::function<void()> OnPendingTaken;

private:
    void ResetComplexFilter();
    void buildMenus();
    void fillTimeMenu(QMenu* menu, bool from);
    void setTimeFromTag(QTimeEdit* picker, int tag);
    std::vector<std::string> selectedPaths() const;
    /// Rewrites each chosen record whose information change() alters; the first failure ends
    /// the walk. The list is rescanned in any case.
    void rewriteSelected(const std::function<bool(TFileInfo&)>& change, bool busy);
    /// The history line's record when the history list is the active control.
    std::string historyRecord() const;
    bool listIsActive() const;
    void rescanBusy();
    void showTotals();
    /// The line under the record count. The selection's text keeps it too, so that the label
    /// keeps its height and the list does not jump under the pointer at a click.
    QString totalTimeLine() const;
    void oneSecond();

    std::unique_ptr<Ui::TArchivePage> ui_;
    std::unique_ptr<TFormCopyFiles> FormCopyFiles;
    std::unique_ptr<TFormFilePropSafe> FormFilePropSafe;
    std::unique_ptr<TFormPlayFileProgress> FormPlayFileProgress;
    std::unique_ptr<TSaveAsWav> saveWav_;
    QMenu* timeFrom_ = nullptr;
    QMenu* timeTo_ = nullptr;
    QMenu* calendarMenu_ = nullptr;
    QMenu* channelsMenu_ = nullptr;
    QMenu* drivesMenu_ = nullptr;
    QAction* showAllTimes_ = nullptr;
    QAction* autoRefresh_ = nullptr;
    QListWidget* history_ = nullptr;
    QTimer oneSecond_, fiveSeconds_;
};

/// The page's texts and the shared dialogs' texts in the program's table.
void installArchivePageStrings();

}  // namespace kv
