#include "recorder/archivepage.h"

#include "controls/timemenu.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimeEdit>
#include <QToolButton>

#include <cmath>

#include "controls/copyfiles.h"
#include "controls/filefindlistview.h"
#include "controls/filepropsafe.h"
#include "controls/helphook.h"
#include "controls/playfileprogress.h"
#include "controls/savewav.h"
#include "controls/strings.h"
#include "engine/device.h"
#include "engine/options.h"
#include "engine/sources.h"
#include "engine/threadplayback.h"
#include "engine/writesubsystem.h"
#include "foundation/common.h"
#include "foundation/record.h"
#include "platform/clock.h"
#include "platform/volume.h"
#include "recorder/mainwindow.h"
#include "recorder/archivetexts.h"
#include "recorder/texts.h"
#include "ui_archivepage.h"

// The pictures live in a static library: their resources are registered by hand, once.
static void initArchiveResources() {
    static const bool done = [] {
        Q_INIT_RESOURCE(archivepage);
        return true;
    }();
    (void)done;
}

namespace kv {

using namespace archivetext;

namespace {


QIcon PageIcon(const char* name) {
    initArchiveResources();
    return QIcon(QStringLiteral(":/archive/icons/%1.svg").arg(name));
}

TDateTime DayOf(QDate date) {
    return encodeDateTime({date.year(), date.month(), date.day(), 0, 0, 0, 0}).value_or(0);
}

// The station's clock, which tests may replace, as a local date and time.
QDateTime StationNow() {
    const auto now = decodeDateTime(Now());
    if (!now) return QDateTime::currentDateTime();
    return QDateTime(QDate(now->year, now->month, now->day),
                     QTime(now->hour, now->minute, now->second, now->millisecond));
}

double FractionOf(QTime time) { return time.msecsSinceStartOfDay() / (SecondsPerDay * 1000.0); }

QString ChannelLine(int index) {
    QString name;
    if (auto* source = ChannelSources[static_cast<std::size_t>(index)].load()) {
        name = QString::fromStdString(source->Header.ChannelName);
    }
    const int number = ProgramOptions ? ProgramOptions->GlobalChannelNumber(index) : index + 1;
    return QString::number(number) + ": " + name;
}

int SourceCount() { return std::clamp(ChannelSourceCount.load(), 0, MaxChannels); }

// The channel lines in groups of four, one group per board, alternately light and dark.
class TChannelLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const bool light = (index.row() / 4) % 2 == 0;
        const bool selected = option.state & QStyle::State_Selected;
        const QColor back = light ? (selected ? QColor(Qt::blue) : QColor(192, 192, 192))
                                  : (selected ? QColor(0, 0, 128) : QColor(128, 128, 128));
        painter->fillRect(option.rect, back);
        painter->setPen(selected || !light ? Qt::white : Qt::black);
        painter->drawText(option.rect.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignTop,
                          index.data(Qt::DisplayRole).toString());
    }
};

// Sets a flag for the life of a scope, also when the scope is left by an exception.
class TFlagScope {
public:
    explicit TFlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~TFlagScope() { flag_ = false; }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    bool& flag_;
};

}  // namespace

// ---- The page ----------------------------------------------------------------------------

TArchivePage::TArchivePage(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::TArchivePage>()) {
    // The dialogs take their texts when they are made.
    installArchivePageStrings();
    FormCopyFiles = std::make_unique<TFormCopyFiles>();
    FormFilePropSafe = std::make_unique<TFormFilePropSafe>();
    FormPlayFileProgress = std::make_unique<TFormPlayFileProgress>();
    saveWav_ = std::make_unique<TSaveAsWav>(*FormPlayFileProgress);
    ui_->setupUi(this);
    setObjectName("TabSheetFileList");
    THelpHook::SetHelpContext(this, HelpContext);
    ui_->LabelFileListSelectedInfo->setText(Text(10233));
    ui_->LabelTimeFilterFrom->setText(Text(10430));
    ui_->LabelTimeFilterTo->setText(Text(10431));
    ui_->CheckBoxDateFrom->setText(QString());
    ui_->CheckBoxDateTo->setText(QString());
    ui_->ListBoxChannels->setItemDelegate(new TChannelLineDelegate(ui_->ListBoxChannels));
    ui_->Splitter->setStretchFactor(0, 0);
    ui_->Splitter->setStretchFactor(1, 1);
    ui_->ButtonTimeFrom->setIcon(PageIcon("clock"));
    ui_->ButtonTimeTo->setIcon(PageIcon("clock"));
    FormFilePropSafe->SetOwnMachineId(ProgramOptions ? std::optional<int>(ProgramOptions->MachineID)
                                                : std::nullopt);
    FormFilePropSafe->OnSaved = [this] { rescanBusy(); };
    buildMenus();

    connect(ui_->MonthCalendar1, &TRangeCalendar::RangeChanged, this, &TArchivePage::MonthCalendar2Click);
    connect(ui_->CheckBoxDateFrom, &QCheckBox::clicked, this, &TArchivePage::CheckBoxDateFromClick);
    connect(ui_->CheckBoxDateTo, &QCheckBox::clicked, this, &TArchivePage::CheckBoxDateToClick);
    connect(ui_->DateTimePickerFrom, &QTimeEdit::timeChanged, this, &TArchivePage::MonthCalendar2Click);
    connect(ui_->DateTimePickerTo, &QTimeEdit::timeChanged, this, &TArchivePage::MonthCalendar2Click);
    connect(ui_->ListBoxChannels, &QListWidget::itemSelectionChanged, this,
            &TArchivePage::MonthCalendar2Click);
    connect(ui_->ListBoxChannels, &QListWidget::itemDoubleClicked, this,
            &TArchivePage::ClearChannelFilterClick);
    connect(ui_->CheckListBoxFileListFilter, &QListWidget::itemChanged, this,
            &TArchivePage::CheckListBoxFileListFilterClick);
    connect(ui_->ComboBoxFileListDevices, &QComboBox::activated, this,
            &TArchivePage::ComboBoxFileListDevicesChange);
    connect(ui_->FileFindListView, &TFileFindListView::SelectionChanged, this,
            &TArchivePage::FileFindListViewSelectItem);

    // Repeats a refresh that had to wait for a rescan; rescans while auto-refresh is on.
    oneSecond_.setInterval(1000);
    fiveSeconds_.setInterval(5000);
    connect(&oneSecond_, &QTimer::timeout, this, &TArchivePage::oneSecond);
    connect(&fiveSeconds_, &QTimer::timeout, this, &TArchivePage::AutoRescan);
}

TArchivePage::~TArchivePage() = default;

TFileFindListView* TArchivePage::FileFindListView() const { return ui_->FileFindListView; }
TRangeCalendar* TArchivePage::MonthCalendar1() const { return ui_->MonthCalendar1; }
QCheckBox* TArchivePage::CheckBoxDateFrom() const { return ui_->CheckBoxDateFrom; }
QCheckBox* TArchivePage::CheckBoxDateTo() const { return ui_->CheckBoxDateTo; }
QTimeEdit* TArchivePage::DateTimePickerFrom() const { return ui_->DateTimePickerFrom; }
QTimeEdit* TArchivePage::DateTimePickerTo() const { return ui_->DateTimePickerTo; }
QListWidget* TArchivePage::ListBoxChannels() const { return ui_->ListBoxChannels; }
QListWidget* TArchivePage::CheckListBoxFileListFilter() const { return ui_->CheckListBoxFileListFilter; }
QComboBox* TArchivePage::ComboBoxFileListDevices() const { return ui_->ComboBoxFileListDevices; }
QLabel* TArchivePage::LabelFileListSelectedInfo() const { return ui_->LabelFileListSelectedInfo; }

void TArchivePage::buildMenus() {
    calendarMenu_ = new QMenu(this);
    calendarMenu_->setObjectName("PopupMenuCalendar");
    const struct {
        const char* name;
        int text;
        void (TArchivePage::*click)();
    } ranges[] = {{"MenuLastHour", 10293, &TArchivePage::MenuLastHourClick},
                  {"MenuLastDay", 10294, &TArchivePage::MenuLastDayClick},
                  {"MenuLastToday", 10295, &TArchivePage::MenuLastTodayClick},
                  {"MenuLastWeek", 10296, &TArchivePage::MenuLastWeekClick},
                  {"MenuLastMonth", 10297, &TArchivePage::MenuLastMonthClick}};
    for (const auto& r : ranges) {
        auto* item = calendarMenu_->addAction(Text(r.text));
        item->setObjectName(r.name);
        connect(item, &QAction::triggered, this, r.click);
    }
    calendarMenu_->addSeparator();
    showAllTimes_ = calendarMenu_->addAction(Text(10299));
    showAllTimes_->setObjectName("ShowAllTimes");
    showAllTimes_->setCheckable(true);
    connect(showAllTimes_, &QAction::triggered, this, &TArchivePage::ShowAllTimesClick);
    connect(ui_->MonthCalendar1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { calendarMenu_->popup(ui_->MonthCalendar1->mapToGlobal(at)); });

    channelsMenu_ = new QMenu(this);
    auto* clear = channelsMenu_->addAction(Text(10291));
    clear->setObjectName("ClearChannelFilter");
    connect(clear, &QAction::triggered, this, &TArchivePage::ClearChannelFilterClick);
    connect(ui_->ListBoxChannels, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { channelsMenu_->popup(ui_->ListBoxChannels->mapToGlobal(at)); });

    drivesMenu_ = new QMenu(this);
    auto* refresh = drivesMenu_->addAction(Text(10292));
    refresh->setObjectName("RefreshDrives");
    connect(refresh, &QAction::triggered, this, &TArchivePage::RefreshDrivesClick);
    connect(ui_->ComboBoxFileListDevices, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { drivesMenu_->popup(ui_->ComboBoxFileListDevices->mapToGlobal(at)); });

    timeFrom_ = AttachTimeMenu(this, "PopupMenuTime", ui_->DateTimePickerFrom, ui_->ButtonTimeFrom);
    timeTo_ = AttachTimeMenu(this, "PopupMenuTime1", ui_->DateTimePickerTo, ui_->ButtonTimeTo);
}

void TArchivePage::UseActions(QAction* properties, QAction* copy, QAction* fixAttributes,
                              QAction* refresh, QAction* autoRefresh, QAction* play) {
    auto* list = ui_->FileFindListView;
    autoRefresh_ = autoRefresh;
    properties->setIcon(PageIcon("properties"));
    copy->setIcon(PageIcon("copy"));
    copy->setShortcut(QKeySequence(Qt::Key_F5));
    refresh->setIcon(PageIcon("refresh"));
    refresh->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    autoRefresh->setIcon(PageIcon("autorefresh"));
    fixAttributes->setIcon(PageIcon("fixattributes"));
    for (auto* a : {properties, copy, fixAttributes, refresh, autoRefresh}) a->setEnabled(true);
    connect(properties, &QAction::triggered, this, &TArchivePage::FilePropertiesExecute);
    connect(copy, &QAction::triggered, this, &TArchivePage::ActionFileCopyExecute);
    connect(fixAttributes, &QAction::triggered, this, &TArchivePage::ActionFileFixAttribExecute);
    connect(refresh, &QAction::triggered, this, &TArchivePage::ActionFileRefreshExecute);
    connect(autoRefresh, &QAction::triggered, this, &TArchivePage::ActionAutoRefreshExecute);
    connect(list, &TFileFindListView::RowActivated, this, [this] { FilePropertiesExecute(); });

    auto* saveWav = new QAction(Text(8077), this);
    saveWav->setObjectName("SaveAsWAVfile");
    saveWav->setIcon(PageIcon("savewav"));
    connect(saveWav, &QAction::triggered, this, &TArchivePage::SaveAsWAVfileClick);
    auto* selectAll = new QAction(Text(10286), this);
    selectAll->setObjectName("MenuSelectAll");
    selectAll->setIcon(PageIcon("selectall"));
    selectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    selectAll->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    list->addAction(selectAll);
    connect(selectAll, &QAction::triggered, this, &TArchivePage::MenuSelectAllClick);
    // The page's shortcuts work while the page is shown: an action answers its shortcut only
    // when a shown widget carries it, and the list's pop-up menu is hidden most of the time.
    for (auto* a : {copy, refresh}) {
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
    }

    auto* attributes = new QMenu(Text(10287), this);
    attributes->setObjectName("AttributesSubMenu");
    attributes->setIcon(PageIcon("attributes"));
    attributes->addAction(fixAttributes);
    const struct {
        const char* name;
        int text;
        const char* icon;
        void (TArchivePage::*handler)();
    } marks[] = {{"MenuSetProtected", 10288, "protect", &TArchivePage::MenuSetProtectedClick},
                 {"MenuClearProtected", 10289, "unprotect", &TArchivePage::MenuClearProtectedClick},
                 {"MenuResetArchAttr", 10290, "archived", &TArchivePage::MenuResetArchAttrClick}};
    for (const auto& m : marks) {
        auto* item = attributes->addAction(PageIcon(m.icon), Text(m.text));
        item->setObjectName(m.name);
        connect(item, &QAction::triggered, this, m.handler);
    }

    if (play) list->AddMenuAction(play);
    list->AddMenuAction(properties);
    list->AddMenuAction(copy);
    list->AddMenuAction(saveWav);
    list->AddMenuAction(refresh);
    list->AddMenuAction(autoRefresh);
    list->AddMenuAction(selectAll);
    list->AddMenuAction(attributes->menuAction());
    if (auto* menu = list->PopupMenu()) menu->setDefaultAction(properties);
}

// ---- Start-up steps ----------------------------------------------------------------------

void TArchivePage::FillFilterList() {
    auto* filters = ui_->CheckListBoxFileListFilter;
    const QSignalBlocker quiet(filters);
    filters->clear();
    for (int i = 0; i < AttributeItems; ++i) {
        auto* item = new QListWidgetItem(Text(StrFirstFilterItem + i), filters);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsUserTristate);
        item->setCheckState(Qt::PartiallyChecked);
    }
    filters->setToolTip(AttributeFilterHint(std::vector<Qt::CheckState>(AttributeItems, Qt::PartiallyChecked)));
    ui_->CheckBoxDateFrom->setChecked(false);
    ui_->CheckBoxDateTo->setChecked(false);
    ui_->DateTimePickerFrom->setEnabled(false);
    ui_->DateTimePickerTo->setEnabled(false);
}

void TArchivePage::FillDriveList() {
    auto* combo = ui_->ComboBoxFileListDevices;
    const QSignalBlocker quiet(combo);
    combo->clear();
    for (const auto& choice : DriveChoices()) {
        combo->addItem(choice.Caption, QString::fromStdString(choice.Letters));
    }
    combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
}

void TArchivePage::FreeDriveList() { ui_->ComboBoxFileListDevices->clear(); }

void TArchivePage::FillChannelList() {
    auto* lines = ui_->ListBoxChannels;
    // The operator's selection is the list's channel filter: the lines that are still there
    // stay selected, and when a selected one is gone the list is filtered again by what is
    // selected now, so that the two never disagree.
    std::vector<int> selected;
    for (int i = 0; i < lines->count(); ++i) {
        if (lines->item(i)->isSelected()) selected.push_back(i);
    }
    bool lost = false;
    {
        const QSignalBlocker quiet(lines);
        lines->clear();
        for (int i = 0; i < SourceCount(); ++i) lines->addItem(ChannelLine(i));
        for (const int row : selected) {
            if (row < lines->count()) {
                lines->item(row)->setSelected(true);
            } else {
                lost = true;
            }
        }
    }
    ui_->FileFindListView->ChannelCount = SourceCount();
    if (lost) MonthCalendar2Click();
}

void TArchivePage::SetCalendarToday() {
    const QDate today = StationNow().date();
    ui_->MonthCalendar1->SetRange(today, today);
}

void TArchivePage::FillTimeMenus() {
    fillTimeMenu(timeFrom_, true);
    fillTimeMenu(timeTo_, false);
}

void TArchivePage::fillTimeMenu(QMenu* menu, bool from) {
    FillTimeMenu(menu, [this, from](int tag) { from ? TimeFromItemClick(tag) : TimeToItemClick(tag); });
}

void TArchivePage::FirstFill() {
    FirstFillDone = true;
    MonthCalendar2Click();
    oneSecond_.start();
    fiveSeconds_.start();
}

void TArchivePage::ApplyComplexFilterRight(bool allowed) {
    for (QWidget* w : std::initializer_list<QWidget*>{
             ui_->GroupBoxTime, ui_->CheckListBoxFileListFilter, ui_->ComboBoxFileListDevices}) {
        w->setVisible(allowed);
    }
    if (allowed) return;
    {
        TFlagScope updating(FilterUpdating);
        ResetComplexFilter();
    }
    // The list must not stay narrowed by filters the user can no longer see.
    if (FirstFillDone) MonthCalendar2Click();
}

void TArchivePage::ResetComplexFilter() {
    ui_->CheckBoxDateFrom->setChecked(false);
    ui_->CheckBoxDateTo->setChecked(false);
    ui_->DateTimePickerFrom->setEnabled(false);
    ui_->DateTimePickerTo->setEnabled(false);
    auto* filters = ui_->CheckListBoxFileListFilter;
    {
        const QSignalBlocker quiet(filters);
        for (int i = 0; i < filters->count(); ++i) filters->item(i)->setCheckState(Qt::PartiallyChecked);
    }
    ui_->ComboBoxFileListDevices->setCurrentIndex(ui_->ComboBoxFileListDevices->count() > 0 ? 0 : -1);
}

// ---- Refreshing the list -----------------------------------------------------------------

void TArchivePage::MonthCalendar2Click() {
    if (FilterUpdating) return;
    auto* list = ui_->FileFindListView;
    if (list->Rescanning()) {
        ListRefreshPending = true;
        return;
    }
    ListRefreshPending = false;
    list->SetDisableUpdate(true);
    const double from = ui_->CheckBoxDateFrom->isChecked() ? FractionOf(ui_->DateTimePickerFrom->time()) : 0.0;
    const double to = ui_->CheckBoxDateTo->isChecked() ? FractionOf(ui_->DateTimePickerTo->time()) : 1.0;
    if (showAllTimes_->isChecked()) {
        list->SetTimeFrom(0);
        list->SetTimeTo(0);
    } else {
        list->SetTimeFrom(DayOf(ui_->MonthCalendar1->Date()) + from);
        list->SetTimeTo(DayOf(ui_->MonthCalendar1->EndDate()) + to);
    }
    list->SetDriveString(ui_->ComboBoxFileListDevices->currentData().toString().toStdString());
    // No line selected means every channel, as a mask that is not in force.
    const bool anySelected = !ui_->ListBoxChannels->selectedItems().isEmpty();
    // Every channel's bit: one whose line is gone (fewer boards now) filters nothing more.
    for (int i = 0; i < MaxChannels; ++i) {
        auto* line = i < SourceCount() ? ui_->ListBoxChannels->item(i) : nullptr;
        list->SetChannelMask(i, anySelected && line && line->isSelected());
    }
    auto* filters = ui_->CheckListBoxFileListFilter;
    std::uint8_t values[AttributeItems] = {};
    for (int i = 0; i < AttributeItems && i < filters->count(); ++i) {
        values[i] = FilterValue(filters->item(i)->checkState());
    }
    list->FilterComment = values[0];
    list->FilterUndeletable = values[1];
    list->FilterDamaged = values[2];
    list->FilterArchived = values[3];
    list->FilterVoice = values[4];
    {
        TFlagScope busy(ListBusy);
        list->SetDisableUpdate(false);
    }
    showTotals();
}

void TArchivePage::showTotals() {
    auto* list = ui_->FileFindListView;
    ui_->LabelFileListSelectedInfo->setText(
        QString::fromStdString(list->GetFilterString()) + Text(StrShown) +
        QString::number(list->ItemCount()) + Text(StrRecords) + totalTimeLine());
}

QString TArchivePage::totalTimeLine() const {
    return QStringLiteral("\nСуммарное время записей: ") +
           QString::fromStdString(ui_->FileFindListView->TotalDurationText());
}

void TArchivePage::CheckListBoxFileListFilterClick() {
    auto* filters = ui_->CheckListBoxFileListFilter;
    std::vector<Qt::CheckState> states;
    for (int i = 0; i < filters->count(); ++i) states.push_back(filters->item(i)->checkState());
    filters->setToolTip(AttributeFilterHint(states));
    MonthCalendar2Click();
}

void TArchivePage::ClearChannelFilterClick() {
    {
        const QSignalBlocker quiet(ui_->ListBoxChannels);
        ui_->ListBoxChannels->clearSelection();
    }
    MonthCalendar2Click();
}

void TArchivePage::CheckBoxDateFromClick() {
    ui_->DateTimePickerFrom->setEnabled(ui_->CheckBoxDateFrom->isChecked());
    MonthCalendar2Click();
}

void TArchivePage::CheckBoxDateToClick() {
    ui_->DateTimePickerTo->setEnabled(ui_->CheckBoxDateTo->isChecked());
    MonthCalendar2Click();
}

void TArchivePage::setTimeFromTag(QTimeEdit* picker, int tag) {
    picker->setTime(QTime(tag / 12, (tag % 12) * 5, 0));
}

void TArchivePage::TimeFromItemClick(int tag) {
    // The times of day belong to the complex filter, whatever reached the menu.
    if (!ProgramOptions || !ProgramOptions->CanUseComplexFilter()) return;
    {
        TFlagScope updating(FilterUpdating);
        ui_->CheckBoxDateFrom->setChecked(true);
        ui_->DateTimePickerFrom->setEnabled(true);
        setTimeFromTag(ui_->DateTimePickerFrom, tag);
    }
    MonthCalendar2Click();
}

void TArchivePage::TimeToItemClick(int tag) {
    if (!ProgramOptions || !ProgramOptions->CanUseComplexFilter()) return;
    {
        TFlagScope updating(FilterUpdating);
        setTimeFromTag(ui_->DateTimePickerTo, tag);
    }
    MonthCalendar2Click();
}

void TArchivePage::QuickRangeClick(QuickRange range) {
    {
        TFlagScope updating(FilterUpdating);
        const auto v = QuickRangeValues(range, StationNow());
        ui_->MonthCalendar1->SetRange(v.Start, v.End);
        ui_->CheckBoxDateFrom->setChecked(v.FromTicked);
        ui_->CheckBoxDateTo->setChecked(v.ToTicked);
        ui_->DateTimePickerFrom->setEnabled(v.FromTicked);
        ui_->DateTimePickerTo->setEnabled(v.ToTicked);
        if (v.From) ui_->DateTimePickerFrom->setTime(*v.From);
        if (v.To) ui_->DateTimePickerTo->setTime(*v.To);
        showAllTimes_->setChecked(false);
    }
    MonthCalendar2Click();
}

void TArchivePage::ShowAllTimesClick() {
    // The action toggled its own mark already when triggered from the menu.
    if (sender() != showAllTimes_) showAllTimes_->setChecked(!showAllTimes_->isChecked());
    MonthCalendar2Click();
}

void TArchivePage::ShowLastFiles(int row) {
    if (row < 0 || row >= ui_->ListBoxChannels->count()) return;
    {
        TFlagScope updating(FilterUpdating);
        ui_->ListBoxChannels->clearSelection();
        ui_->ListBoxChannels->item(row)->setSelected(true);
    }
    MenuLastDayClick();
}

void TArchivePage::ComboBoxFileListDevicesChange() {
    if (ui_->ComboBoxFileListDevices->currentIndex() < 0) return;
    // The names as the next records of each channel will carry them.
    for (int i = 0; i < SourceCount() && i < ui_->ListBoxChannels->count(); ++i) {
        ui_->ListBoxChannels->item(i)->setText(ChannelLine(i));
    }
    MonthCalendar2Click();
}

void TArchivePage::FileFindListViewSelectItem() {
    auto* list = ui_->FileFindListView;
    const int selected = list->SelectedCount();
    ui_->LabelFileListSelectedInfo->setText(
        QString::fromStdString(list->GetFilterString()) + Text(StrSelected) +
        QString::number(selected) + Text(StrOf) + QString::number(list->ItemCount()) + Text(StrRecords) +
        totalTimeLine());
    auto* playback = PlaybackThread;
    if (!playback || selected == 0) return;
    const auto rows = list->SelectedRows();
    if (rows.empty()) return;
    if (playback->SetPendingFile(list->GetFileName(rows.front()), PendingRecordList, rows.front()) &&
        OnPendingTaken) {
        OnPendingTaken();
    }
}

// ---- Acting on records -------------------------------------------------------------------

std::vector<std::string> TArchivePage::selectedPaths() const {
    std::vector<std::string> paths;
    auto* list = ui_->FileFindListView;
    for (int row : list->SelectedRows()) paths.push_back(list->GetFileName(row));
    return paths;
}

bool TArchivePage::listIsActive() const {
    // The history list when it has the focus; the record list whenever its page is shown.
    const QWidget* focus = QApplication::focusWidget();
    if (history_ && focus && (focus == history_ || history_->isAncestorOf(focus))) return false;
    return isVisible() || (focus && isAncestorOf(focus));
}

std::string TArchivePage::historyRecord() const {
    if (!history_ || listIsActive()) return {};
    const QWidget* focus = QApplication::focusWidget();
    if (!focus || !(focus == history_ || history_->isAncestorOf(focus))) return {};
    auto* line = history_->currentItem();
    return line && line->isSelected() ? line->data(Qt::UserRole).toString().toStdString() : std::string();
}

void TArchivePage::FilePropertiesExecute() {
    if (listIsActive()) {
        if (ui_->FileFindListView->SelectedCount() == 0) return;
        FormFilePropSafe->ShowFileProperties(ui_->FileFindListView->GetFirstFileName());
    } else if (const auto record = historyRecord(); !record.empty()) {
        FormFilePropSafe->ShowFileProperties(record);
    }
}

void TArchivePage::ActionFileCopyExecute() {
    if (listIsActive()) {
        const auto paths = selectedPaths();
        if (paths.empty()) return;
        FormCopyFiles->ClearFiles();
        for (const auto& path : paths) FormCopyFiles->AddFile(path);
        if (FormCopyFiles->exec() == QDialog::Accepted) rescanBusy();
    } else if (const auto record = historyRecord(); !record.empty()) {
        FormCopyFiles->ClearFiles();
        FormCopyFiles->AddFile(record);
        FormCopyFiles->exec();
    }
}

void TArchivePage::rewriteSelected(const std::function<bool(TFileInfo&)>& change, bool busy) {
    const auto paths = selectedPaths();
    if (paths.empty()) return;
    {
        bool ignored = false;
        TFlagScope marking(busy ? ListBusy : ignored);
        for (const auto& path : paths) {
            // A header that does not read is reported and never written with defaults.
            if (!RewriteRecordInfo(path, change)) break;
        }
    }
    rescanBusy();
}

void TArchivePage::ActionFileFixAttribExecute() {
    rewriteSelected([](TFileInfo&) { return true; }, false);
}

void TArchivePage::MenuSetProtectedClick() {
    rewriteSelected(
        [](TFileInfo& info) {
            if (info.Protected) return false;
            info.Protected = true;
            return true;
        },
        true);
}

void TArchivePage::MenuClearProtectedClick() {
    rewriteSelected(
        [](TFileInfo& info) {
            if (!info.Protected) return false;
            info.Protected = false;
            return true;
        },
        true);
}

void TArchivePage::MenuResetArchAttrClick() {
    // Archived means no copy is owed: the cleanup may then delete the record.
    rewriteSelected(
        [](TFileInfo& info) {
            if (info.Archived) return false;
            info.Archived = true;
            return true;
        },
        true);
}

void TArchivePage::MenuSelectAllClick() {
    TFlagScope busy(ListBusy);
    ui_->FileFindListView->SelectAll();
}

void TArchivePage::rescanBusy() {
    TFlagScope busy(ListBusy);
    ui_->FileFindListView->Rescan();
    showTotals();
}

void TArchivePage::ActionFileRefreshExecute() { rescanBusy(); }

void TArchivePage::ActionAutoRefreshExecute() {
    if (!ProgramOptions) return;
    // Only for this run: the setting in the registry stays as it is.
    ProgramOptions->FilesRefresh = !ProgramOptions->FilesRefresh;
    if (autoRefresh_) autoRefresh_->setChecked(ProgramOptions->FilesRefresh);
}

void TArchivePage::SaveAsWAVfileClick() {
    const auto paths = selectedPaths();
    if (paths.empty()) return;
    saveWav_->Run(this, paths);
}

void TArchivePage::oneSecond() {
    if (ListRefreshPending && !ui_->FileFindListView->Rescanning()) MonthCalendar2Click();
}

void TArchivePage::AutoRescan() {
    if (!ProgramOptions || !ProgramOptions->FilesRefresh || !NewFilesWritten.exchange(false)) return;
    // A list of a past period (or one still to come) has nothing new to show.
    auto* list = ui_->FileFindListView;
    const TDateTime now = Now();
    if (list->TimeFrom() >= now || (list->TimeTo() != 0 && list->TimeTo() <= now)) return;
    if (list->Rescanning()) return;
    rescanBusy();
}

}  // namespace kv

// ---- On the main window ------------------------------------------------------------------

namespace kv {

void TFormKZ310Recorder::BuildArchivePage() {
    ArchivePage = new TArchivePage;
    TabSheetFileList = ArchivePage;
    PageControl->addTab(ArchivePage, Text(10231));
    ArchivePage->UseActions(FileProperties, ActionFileCopy, ActionFileFixAttrib, ActionFileRefresh,
                            ActionAutoRefresh, ActionPlay);
    ArchivePage->UseHistoryList(ListBoxHistory);
    auto* lastFiles = new QAction(Text(10303), ChannelsGrid1);
    lastFiles->setObjectName("MenuShowLastFiles");
    ChannelsGrid1->addAction(lastFiles);
    ChannelsGrid1->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(lastFiles, &QAction::triggered, this, &TFormKZ310Recorder::MenuShowLastFilesClick);
}

void TFormKZ310Recorder::MenuShowLastFilesClick() {
    const int row = ChannelsGrid1->currentRow();
    if (row < 0) return;
    PageControl->setCurrentWidget(ArchivePage);
    ArchivePage->ShowLastFiles(row);
}

}  // namespace kv
