#pragma once
// The record list: the records of the record folders of some drives, within a time window,
// for chosen channels and by five three-state attribute filters. It keeps a catalogue of
// items built from directory entries alone and a display order over it; a row's texts and
// picture are made only when a view draws that row. One model feeds four view styles.
//
// A record is known by its path, not by its row: the play mark, the selection and the walk
// of next and previous follow the same record through a rescan or a sort.
#include <QAbstractTableModel>
#include <QPixmap>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/fileitem.h"
#include "platform/clock.h"

class QAction;
class QActionGroup;
class QAbstractItemView;
class QItemSelectionModel;
class QListView;
class QMenu;
class QStackedLayout;
class QTreeView;

namespace kv {

class TFileFindListView;

enum class ViewStyle { BigIcons, SmallIcons, List, Report };

enum class SortKey : std::int8_t {
    Unsorted = 0,
    Time = 1,
    Channel = 2,
    Length = 3,
    Invalid = 4,
    Archived = 5,
    Comment = 6,
    ReadOnly = 7,
    Type = 8,
    StopTime = 9,
    ExpiryTime = 10,
};
constexpr int SortKeyCount = 11;

/// The columns of the report view, in order.
enum class FileColumn : int {
    Start, Channel, Length, Type, Comment, NotArchived, Undeletable, Damaged, Stop, KeepUntil,
};
constexpr int FileColumnCount = 10;

/// The catalogue as a table; rows in display order. Only the list view writes it.
class TFileFindModel : public QAbstractTableModel {
public:
    explicit TFileFindModel(TFileFindListView& list);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }
    void RowsChanged(int first, int last);
    void LayoutAboutToChange() { emit layoutAboutToBeChanged(); }
    void LayoutChanged() { emit layoutChanged(); }
    /// After a sort: persistent indexes go from their old rows to their records' new rows.
    void MoveRows(const std::vector<std::uint32_t>& oldOrder, const std::vector<std::uint32_t>& newRowOf);

private:
    TFileFindListView& list_;
};

class TFileFindListView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString driveString READ DriveStringQ WRITE SetDriveStringQ)
    Q_PROPERTY(int combinedChannelID READ CombinedChannelID WRITE SetCombinedChannelID)

public:
    static constexpr int MaskSize = 16;
    static constexpr int DamagedImage = 64;
    static constexpr int PlayingImages = 65;  // added to an image index while playing
    static constexpr int ImageCount = 130;

    explicit TFileFindListView(QWidget* parent = nullptr);
    ~TFileFindListView() override;

    // What is listed. Each setter rescans at once unless updates are disabled.
    void SetDriveString(const std::string& drives);
    const std::string& DriveString() const { return driveString_; }
    /// A bound in force when t is not 0; both bounds are inclusive.
    void SetTimeFrom(TDateTime t);
    void SetTimeTo(TDateTime t);
    TDateTime TimeFrom() const { return timeFrom_; }
    TDateTime TimeTo() const { return timeTo_; }
    bool TimeFromSet() const { return timeFrom_ != 0; }
    bool TimeToSet() const { return timeTo_ != 0; }
    /// Local channel index 0 to 15. The mask is in force when some but not all of the first
    /// ChannelCount entries are set; a record of channel index 16 or more is then dropped.
    void SetChannelMask(int index, bool selected);
    bool GetChannelMask(int index) const;
    bool ChannelFilterActive() const { return channelFilterActive_; }
    /// One global channel only (0: none); puts the channel mask out of force.
    void SetCombinedChannelID(int id);
    int CombinedChannelID() const { return combinedChannelID_; }
    bool CombinedChannelActive() const { return combinedChannelActive_; }
    /// While set, the setters do not rescan; clearing it rescans even when nothing changed.
    void SetDisableUpdate(bool disable);
    bool ShowChannelNumber() const { return showChannelNumber_; }

    // Written by the owner, in force from the next rescan. Filters: 0 anything, 1 only
    // records with the property, 2 only those without (voice: 1 voice, 2 telemetry).
    int ChannelCount = 0;
    std::uint8_t FilterDamaged = 0;
    std::uint8_t FilterArchived = 0;
    std::uint8_t FilterVoice = 0;
    std::uint8_t FilterUndeletable = 0;
    std::uint8_t FilterComment = 0;

    /// Rebuilds the catalogue from the record folders. A call from inside a rescan returns
    /// at once; an exception still ends the rescan in order and then goes on to the caller.
    void Rescan();
    bool Rescanning() const { return rescanning_; }
    void Clear();

    // The catalogue, by display row.
    int ItemCount() const { return static_cast<int>(order_.size()); }
    const TFileItem& Item(int row) const { return FileItems[order_[static_cast<std::size_t>(row)]]; }
    const TFoldersList& Folders() const { return folders_; }
    /// Sum of the listed records' durations, in days.
    double TotalDuration() const { return totalDuration_; }
    /// The same as hours, minutes and seconds; the hours go on past 24.
    std::string TotalDurationText() const;
    /// The row must be below ItemCount.
    std::string GetFileName(int row) const;
    /// The row showing the record at a path, or -1.
    int RowOfPath(const std::string& path) const;
    std::string GetFilterString() const;

    // Selection, in display order.
    int SelectedCount() const;
    bool IsSelected(int row) const;
    /// Selects only this row and makes it current; -1 clears the selection.
    void SelectRow(int row);
    void SelectAll();
    std::vector<int> SelectedRows() const;
    std::string GetFirstFileName();
    std::string GetNextFileName();

    /// The next row after from (before it when not forward) whose record opens, skipping
    /// those that do not; only selected rows when selectedOnly. from may be -1 or
    /// ItemCount to start at an end. -1 when the end of the list is passed.
    int StepToPlayable(int from, bool forward, bool selectedOnly,
                       const std::function<bool(const std::string& path)>& open) const;

    // The record being played.
    void SetPlayIndex(int row);
    int PlayRow() const;
    const std::string& PlayPath() const { return playPath_; }

    // Sorting and display.
    void SetSortKey(SortKey key);
    SortKey CurrentSortKey() const { return sortKey_; }
    void SetSortReversed(bool reversed);
    bool SortReversed() const { return sortReversed_; }
    void Sort();
    /// A click on a column: sorts by its key, or reverses when it is already the key.
    void ColumnClick(int column);
    void SetViewStyle(ViewStyle style);
    ViewStyle CurrentViewStyle() const { return viewStyle_; }

    // The popup menu's handlers: each view style and sort key, and the direction.
    void SetVSBigIcons() { SetViewStyle(ViewStyle::BigIcons); }
    void SetVSSmallIcons() { SetViewStyle(ViewStyle::SmallIcons); }
    void SetVSList() { SetViewStyle(ViewStyle::List); }
    void SetVSReport() { SetViewStyle(ViewStyle::Report); }
    void SetSortUnsorted() { SetSortKey(SortKey::Unsorted); }
    void SetSortTime() { SetSortKey(SortKey::Time); }
    void SetSortChannel() { SetSortKey(SortKey::Channel); }
    void SetSortLength() { SetSortKey(SortKey::Length); }
    void SetSortInvalid() { SetSortKey(SortKey::Invalid); }
    void SetSortArchived() { SetSortKey(SortKey::Archived); }
    void SetSortComment() { SetSortKey(SortKey::Comment); }
    void SetSortReadOnly() { SetSortKey(SortKey::ReadOnly); }
    void SetSortOnType() { SetSortKey(SortKey::Type); }
    void SetSortOnStopTime() { SetSortKey(SortKey::StopTime); }
    void SetSortOnExpiryTime() { SetSortKey(SortKey::ExpiryTime); }
    void SetSortAscending(bool checked);
    void SetupColumnsWidth();
    /// The size of every item of the icon and list views, which holds the widest caption
    /// any record of the list can have (the views give each item the size of the first).
    QSize ItemSize() const;

    int GetImageIndex(int row) const;
    QString GetCaption(int row) const;
    QString CellText(int row, int column) const;
    /// The hint for a point in this widget's coordinates: a column's in the report view's
    /// header, a record's summary (read from its header) over a row, else empty.
    QString GetHint(const QPoint& point) const;
    /// How long a hint stays, in milliseconds; -1 leaves it to its length.
    int HintHideMs = -1;
    /// A composed picture by image index, 16 or 32 pixels square.
    QPixmap Image(int index, int side) const;

    /// Owner actions go before the list's own (view and sort) in the context menu.
    void AddMenuAction(QAction* action);
    QMenu* PopupMenu() const { return menu_; }
    QAction* ViewAction(ViewStyle style) const;
    QAction* SortAction(SortKey key) const;
    QAction* AscendingAction() const { return ascendingAction_; }

    QAbstractItemView* CurrentView() const;
    QTreeView* ReportView() const { return report_; }
    QListView* IconView() const { return listView_; }
    QItemSelectionModel* SelectionModel() const { return selection_; }

    // Catalogue text with the comment mended in: the model's data reads these.
    QString CommentOf(int row) const;

signals:
    /// The selection or the current row changed.
    void SelectionChanged();
    /// A row was double-clicked or activated by Enter.
    void RowActivated(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FitItems();
    QString DriveStringQ() const { return QString::fromStdString(driveString_); }
    void SetDriveStringQ(const QString& d) { SetDriveString(d.toStdString()); }
    void Changed();
    void FillFileList();
    bool Keep(const TFileItem& item) const;
    void ResolveMarks();
    void RebuildRowOf();
    void CreateActions();
    /// Removes the check mark of every sort key's action (not of the direction's).
    void ClearSortMarks();
    void UpdateItemView();
    int CatalogueIndex(int row) const { return static_cast<int>(order_[static_cast<std::size_t>(row)]); }
    void RepaintCatalogue(int index);
    std::string ItemPath(std::uint32_t index) const;
    void RememberMarks();

    friend class TFileFindModel;

    std::string driveString_;
    TFoldersList folders_;
    bool DisableUpdate = false;
    TDateTime timeFrom_ = 0, timeTo_ = 0;
    sys::FileTime TimeFromFileTime = 0, TimeToFileTime = 0;
    std::array<bool, MaskSize> ChannelMask{};
    bool channelFilterActive_ = false;
    bool combinedChannelActive_ = false;
    int combinedChannelID_ = 0;
    bool showChannelNumber_ = true;
    bool rescanning_ = false;

    TFileItemsList FileItems;
    std::vector<std::uint32_t> order_;  // row -> catalogue index
    std::vector<std::uint32_t> rowOf_;  // catalogue index -> row
    double totalDuration_ = 0;
    SortKey sortKey_ = SortKey::Unsorted;
    bool sortReversed_ = false;
    ViewStyle viewStyle_ = ViewStyle::List;

    // Marks kept by path across a rescan.
    std::string playPath_;
    int PlayItem = -1;  // catalogue index, -1 none
    std::unordered_map<std::string, std::unordered_set<std::string>> keptSelection_;  // folder -> names
    std::string keptCurrent_;
    std::vector<std::uint32_t> foundSelection_;
    int foundCurrent_ = -1;
    int IterationItem = -1;

    mutable std::unordered_map<std::uint32_t, QString> comments_;  // catalogue index -> comment
    mutable std::array<std::vector<QPixmap>, 2> images_;           // 16 and 32 pixels

    std::unique_ptr<TFileFindModel> model_;
    QItemSelectionModel* selection_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    QListView* listView_ = nullptr;
    QTreeView* report_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* ownSeparator_ = nullptr;
    std::array<QAction*, 4> viewActions_{};
    std::array<QAction*, SortKeyCount> sortActions_{};
    QAction* ascendingAction_ = nullptr;
};

/// A duration in days as "27:13:05": whole hours, minutes and seconds, the hours not wrapping.
std::string DurationClockText(double days);

}  // namespace kv
