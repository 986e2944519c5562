// The record list's widget: its settings, its views, its selection and play mark, and its
// context menu.
#include "controls/filefindlistview.h"

#include <QAction>
#include <QActionGroup>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QListView>
#include <QMenu>
#include <QStackedLayout>
#include <QToolTip>
#include <QTreeView>

#include "controls/icons.h"
#include "controls/strings.h"
#include "foundation/names.h"

namespace kv {

TFileFindListView::TFileFindListView(QWidget* parent)
    : QWidget(parent), model_(std::make_unique<TFileFindModel>(*this)) {
    selection_ = new QItemSelectionModel(model_.get(), this);

    listView_ = new QListView(this);
    report_ = new QTreeView(this);
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(listView_),
                                    static_cast<QAbstractItemView*>(report_)}) {
        view->setModel(model_.get());
        view->setSelectionModel(selection_);
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setContextMenuPolicy(Qt::NoContextMenu);
        view->viewport()->installEventFilter(this);
        connect(view, &QAbstractItemView::activated, this,
                [this](const QModelIndex& index) { emit RowActivated(index.row()); });
    }
    // Every row has the same height and every item the same size: the views then lay out
    // a hundred thousand records without asking each of them.
    listView_->setUniformItemSizes(true);
    listView_->setResizeMode(QListView::Adjust);
    report_->setUniformRowHeights(true);
    report_->setRootIsDecorated(false);
    report_->setItemsExpandable(false);
    report_->setAllColumnsShowFocus(true);
    report_->setIconSize(QSize(16, 16));
    report_->header()->setSectionsClickable(true);
    report_->header()->setStretchLastSection(false);
    report_->header()->setSectionResizeMode(QHeaderView::Interactive);
    report_->header()->installEventFilter(this);
    report_->header()->viewport()->installEventFilter(this);
    connect(report_->header(), &QHeaderView::sectionClicked, this, &TFileFindListView::ColumnClick);

    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(listView_);
    stack_->addWidget(report_);

    connect(selection_, &QItemSelectionModel::selectionChanged, this, [this] { emit SelectionChanged(); });
    connect(selection_, &QItemSelectionModel::currentChanged, this, [this] { emit SelectionChanged(); });

    CreateActions();
    SetViewStyle(ViewStyle::List);
}

TFileFindListView::~TFileFindListView() {
    // The views go before the model they show.
    delete listView_;
    delete report_;
    listView_ = nullptr;
    report_ = nullptr;
}

// ---------------------------------------------------------------- what is listed

void TFileFindListView::Changed() {
    if (!DisableUpdate) Rescan();
}

void TFileFindListView::SetDriveString(const std::string& drives) {
    driveString_ = drives;
    Changed();
}

void TFileFindListView::SetTimeFrom(TDateTime t) {
    timeFrom_ = t;
    TimeFromFileTime = t != 0 ? dateTimeToLocalFileTime(t).value_or(0) : 0;
    Changed();
}

void TFileFindListView::SetTimeTo(TDateTime t) {
    timeTo_ = t;
    TimeToFileTime = t != 0 ? dateTimeToLocalFileTime(t).value_or(0) : 0;
    Changed();
}

void TFileFindListView::SetChannelMask(int index, bool selected) {
    if (index < 0 || index >= MaskSize) return;
    ChannelMask[static_cast<std::size_t>(index)] = selected;
    const int count = std::min(ChannelCount, MaskSize);
    int n = 0;
    for (int i = 0; i < count; ++i) n += ChannelMask[static_cast<std::size_t>(i)] ? 1 : 0;
    channelFilterActive_ = n != 0 && n != count;
    showChannelNumber_ = !channelFilterActive_ || n != 1;
    if (channelFilterActive_) combinedChannelActive_ = false;
    Changed();
}

bool TFileFindListView::GetChannelMask(int index) const {
    return index >= 0 && index < MaskSize && ChannelMask[static_cast<std::size_t>(index)];
}

void TFileFindListView::SetCombinedChannelID(int id) {
    combinedChannelID_ = id;
    combinedChannelActive_ = id != 0;
    if (combinedChannelActive_) channelFilterActive_ = false;
    Changed();
}

void TFileFindListView::SetDisableUpdate(bool disable) {
    DisableUpdate = disable;
    Changed();
}

// ---------------------------------------------------------------- rows and files

std::string TFileFindListView::GetFileName(int row) const { return ItemPath(order_[static_cast<std::size_t>(row)]); }

int TFileFindListView::RowOfPath(const std::string& path) const {
    const auto cut = path.find_last_of('\\');
    if (cut == std::string::npos) return -1;
    const std::string folder = path.substr(0, cut + 1);
    const auto f = std::find(folders_.begin(), folders_.end(), folder);
    if (f == folders_.end()) return -1;
    const auto folderIndex = static_cast<std::uint32_t>(f - folders_.begin());
    const std::string name = path.substr(cut + 1);
    for (std::size_t i = 0; i < FileItems.size(); ++i) {
        if (FileItems[i].FolderIndex == folderIndex && FileItemName(FileItems[i]) == name) return static_cast<int>(rowOf_[i]);
    }
    return -1;
}

int TFileFindListView::SelectedCount() const {
    int count = 0;
    for (const auto& range : selection_->selection()) count += range.height();
    return count;
}

bool TFileFindListView::IsSelected(int row) const {
    return row >= 0 && row < ItemCount() && selection_->isSelected(model_->index(row, 0));
}

std::vector<int> TFileFindListView::SelectedRows() const {
    std::vector<int> rows;
    for (const auto& range : selection_->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row) rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void TFileFindListView::SelectRow(int row) {
    if (row < 0 || row >= ItemCount()) {
        selection_->clearSelection();
        return;
    }
    const auto index = model_->index(row, 0);
    selection_->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    CurrentView()->scrollTo(index);
}

void TFileFindListView::SelectAll() {
    if (order_.empty()) return;
    // One range for the whole list, whatever its length.
    const QItemSelection all(model_->index(0, 0), model_->index(ItemCount() - 1, FileColumnCount - 1));
    selection_->select(all, QItemSelectionModel::ClearAndSelect);
}

std::string TFileFindListView::GetFirstFileName() {
    IterationItem = -1;
    return GetNextFileName();
}

std::string TFileFindListView::GetNextFileName() {
    int next = -1;
    for (const auto& range : selection_->selection()) {
        const int candidate = std::max(range.top(), IterationItem + 1);
        if (candidate <= range.bottom() && (next < 0 || candidate < next)) next = candidate;
    }
    if (next < 0 || next >= ItemCount()) return {};
    IterationItem = next;
    return GetFileName(next);
}

int TFileFindListView::StepToPlayable(int from, bool forward, bool selectedOnly,
                                      const std::function<bool(const std::string&)>& open) const {
    const int step = forward ? 1 : -1;
    for (int row = from + step; row >= 0 && row < ItemCount(); row += step) {
        if (selectedOnly && !IsSelected(row)) continue;
        if (open(GetFileName(row))) return row;
    }
    return -1;
}

// ---------------------------------------------------------------- play mark

void TFileFindListView::RepaintCatalogue(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= rowOf_.size()) return;
    const int row = static_cast<int>(rowOf_[static_cast<std::size_t>(index)]);
    model_->RowsChanged(row, row);
}

void TFileFindListView::SetPlayIndex(int row) {
    const int old = PlayItem;
    if (row >= 0 && row < ItemCount()) {
        PlayItem = CatalogueIndex(row);
        playPath_ = GetFileName(row);
    } else {
        PlayItem = -1;
        playPath_.clear();
    }
    RepaintCatalogue(old);
    RepaintCatalogue(PlayItem);
}

int TFileFindListView::PlayRow() const {
    if (PlayItem < 0 || static_cast<std::size_t>(PlayItem) >= rowOf_.size()) return -1;
    return static_cast<int>(rowOf_[static_cast<std::size_t>(PlayItem)]);
}

// ---------------------------------------------------------------- views and menu

QAbstractItemView* TFileFindListView::CurrentView() const {
    if (viewStyle_ == ViewStyle::Report) return report_;
    return listView_;
}

void TFileFindListView::SetViewStyle(ViewStyle style) {
    viewStyle_ = style;
    switch (style) {
        case ViewStyle::BigIcons:
            listView_->setViewMode(QListView::IconMode);
            listView_->setIconSize(QSize(32, 32));
            listView_->setFlow(QListView::LeftToRight);
            listView_->setWrapping(true);
            listView_->setWordWrap(false);  // each item is as wide as the widest caption
            listView_->setSpacing(0);
            break;
        case ViewStyle::SmallIcons:
        case ViewStyle::List:
            listView_->setViewMode(QListView::ListMode);
            listView_->setIconSize(QSize(16, 16));
            listView_->setGridSize(QSize());
            listView_->setWordWrap(false);
            // Small icons run across and wrap downwards; the list runs down in columns.
            listView_->setFlow(style == ViewStyle::SmallIcons ? QListView::LeftToRight : QListView::TopToBottom);
            listView_->setWrapping(true);
            listView_->setSpacing(style == ViewStyle::SmallIcons ? 4 : 1);
            break;
        case ViewStyle::Report: break;
    }
    listView_->setMovement(QListView::Static);
    FitItems();
    stack_->setCurrentWidget(CurrentView());
    if (auto* action = viewActions_[static_cast<std::size_t>(style)]) action->setChecked(true);
    model_->LayoutAboutToChange();
    model_->LayoutChanged();  // captions carry the channel number outside the report view
    SetupColumnsWidth();
}

void TFileFindListView::FitItems() {
    // The icon view's grid follows the captions: a wider one must not be cut.
    if (viewStyle_ == ViewStyle::BigIcons) listView_->setGridSize(ItemSize() + QSize(8, 8));
}

QAction* TFileFindListView::ViewAction(ViewStyle style) const { return viewActions_[static_cast<std::size_t>(style)]; }
QAction* TFileFindListView::SortAction(SortKey key) const { return sortActions_[static_cast<std::size_t>(key)]; }

void TFileFindListView::CreateActions() {
    auto text = [](CStr id) { return QString::fromStdString(LoadStr(id)); };
    menu_ = new QMenu(this);
    ownSeparator_ = menu_->addSeparator();

    QMenu* views = menu_->addMenu(text(CStr::ListView));
    auto* viewGroup = new QActionGroup(this);
    const std::pair<CStr, const char*> viewItems[] = {
        {CStr::ListBigIcons, "view-bigicons"}, {CStr::ListSmallIcons, "view-smallicons"},
        {CStr::ListList, "view-list"}, {CStr::ListReport, "view-report"}};
    // By ViewStyle.
    void (TFileFindListView::*const viewHandlers[4])() = {
        &TFileFindListView::SetVSBigIcons, &TFileFindListView::SetVSSmallIcons,
        &TFileFindListView::SetVSList, &TFileFindListView::SetVSReport};
    for (int i = 0; i < 4; ++i) {
        auto* action = new QAction(ControlsIcon(QString::fromLatin1(viewItems[i].second)), text(viewItems[i].first), this);
        action->setCheckable(true);
        viewGroup->addAction(action);
        views->addAction(action);
        connect(action, &QAction::triggered, this, viewHandlers[i]);
        viewActions_[static_cast<std::size_t>(i)] = action;
    }

    const CStr captions[SortKeyCount] = {CStr::SortUnsorted, CStr::SortTime,     CStr::SortChannel,
                                         CStr::SortLength,   CStr::SortInvalid,  CStr::SortArchived,
                                         CStr::SortComment,  CStr::SortReadOnly, CStr::SortType,
                                         CStr::SortStopTime, CStr::SortExpiry};
    // By SortKey.
    void (TFileFindListView::*const sortHandlers[SortKeyCount])() = {
        &TFileFindListView::SetSortUnsorted, &TFileFindListView::SetSortTime,
        &TFileFindListView::SetSortChannel,  &TFileFindListView::SetSortLength,
        &TFileFindListView::SetSortInvalid,  &TFileFindListView::SetSortArchived,
        &TFileFindListView::SetSortComment,  &TFileFindListView::SetSortReadOnly,
        &TFileFindListView::SetSortOnType,   &TFileFindListView::SetSortOnStopTime,
        &TFileFindListView::SetSortOnExpiryTime};
    for (int k = 0; k < SortKeyCount; ++k) {
        auto* action = new QAction(text(captions[k]), this);
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, sortHandlers[k]);
        sortActions_[static_cast<std::size_t>(k)] = action;
    }
    ascendingAction_ = new QAction(text(CStr::SortAscending), this);
    ascendingAction_->setCheckable(true);
    connect(ascendingAction_, &QAction::triggered, this, &TFileFindListView::SetSortAscending);

    QMenu* sorting = menu_->addMenu(text(CStr::ListSorting));
    for (SortKey key : {SortKey::Time, SortKey::Channel, SortKey::Type, SortKey::Invalid,
                        SortKey::Archived, SortKey::Comment, SortKey::ReadOnly, SortKey::Length,
                        SortKey::Unsorted, SortKey::StopTime, SortKey::ExpiryTime}) {
        sorting->addAction(sortActions_[static_cast<std::size_t>(key)]);
    }
    sorting->addSeparator();
    sorting->addAction(ascendingAction_);
}

void TFileFindListView::AddMenuAction(QAction* action) { menu_->insertAction(ownSeparator_, action); }

bool TFileFindListView::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString hint = GetHint(mapFromGlobal(help->globalPos()));
        if (hint.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), hint, widget, QRect(), HintHideMs);
        return true;
    }
    if (widget && event->type() == QEvent::ContextMenu) {
        menu_->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kv
