// The record list's order: eleven keys over the catalogue, each a strict ordering, so that
// equal records compare equal in both directions. Only the 32-bit row indexes move.
#include <QAction>

#include <algorithm>

#include "controls/filefindlistview.h"
#include "foundation/common.h"

namespace kv {

namespace {

bool Valid(const TFileItem& a) { return (a.Flags & ItemValid) != 0; }

int GlobalChannel(const TFileItem& a) {
    return GlobalChannelNumber(static_cast<int>(a.MachineID()), static_cast<int>(a.ChannelIndex()));
}

double StopTime(const TFileItem& a) {
    return localFileTimeToDateTime(a.Start) + GetItemDuration(a);
}

// A record's place under a key: the group first (set before clear, valid before damaged),
// then the value. Damaged records of a valid-first key share one group and one value, so they
// compare equal among themselves.
struct SortValue {
    int Group = 0;
    double Value = 0;
    bool operator<(const SortValue& other) const {
        return Group != other.Group ? Group < other.Group : Value < other.Value;
    }
};

SortValue ValueOf(SortKey key, const TFileItem& a) {
    auto validFirst = [&](double value) { return Valid(a) ? SortValue{0, value} : SortValue{1, 0}; };
    auto setFirst = [&](std::uint32_t flag) { return SortValue{(a.Flags & flag) ? 0 : 1, 0}; };
    switch (key) {
        case SortKey::Unsorted: return {};
        case SortKey::Time: return {0, static_cast<double>(a.Start)};
        case SortKey::Channel: return {GlobalChannel(a), 0};
        case SortKey::Length: return validFirst(GetItemDuration(a));
        case SortKey::Invalid: return validFirst(0);
        case SortKey::Archived: return setFirst(ItemArchive);
        case SortKey::Comment: return Valid(a) ? SortValue{(a.Flags & ItemComment) ? 0 : 1, 0} : SortValue{2, 0};
        case SortKey::ReadOnly: return setFirst(ItemReadOnly);
        case SortKey::Type: return Valid(a) ? SortValue{(a.Flags & ItemVoice) ? 0 : 1, 0} : SortValue{2, 0};
        case SortKey::StopTime: return validFirst(StopTime(a));
        case SortKey::ExpiryTime: return validFirst(static_cast<double>(a.KeepUntil));
    }
    return {};
}

}  // namespace

void TFileFindListView::RebuildRowOf() {
    rowOf_.resize(order_.size());
    for (std::size_t row = 0; row < order_.size(); ++row) rowOf_[order_[row]] = static_cast<std::uint32_t>(row);
}

void TFileFindListView::Sort() {
    // The views' selection and current row are persistent indexes: they move with their
    // records to the rows those now have.
    const bool notify = !order_.empty() && !rescanning_;
    std::vector<std::uint32_t> before;
    if (notify) {
        model_->LayoutAboutToChange();
        before = order_;
    }
    if (sortKey_ == SortKey::Unsorted) {
        for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<std::uint32_t>(i);
    } else {
        // Each record's key is worked out once; the sort then compares plain numbers.
        std::vector<SortValue> values(FileItems.size());
        for (std::size_t i = 0; i < FileItems.size(); ++i) values[i] = ValueOf(sortKey_, FileItems[i]);
        if (sortReversed_) {
            std::sort(order_.begin(), order_.end(),
                      [&](std::uint32_t a, std::uint32_t b) { return values[b] < values[a]; });
        } else {
            std::sort(order_.begin(), order_.end(),
                      [&](std::uint32_t a, std::uint32_t b) { return values[a] < values[b]; });
        }
    }
    RebuildRowOf();
    if (notify) {
        model_->MoveRows(before, rowOf_);
        model_->LayoutChanged();
    }
    IterationItem = -1;
    update();
}

void TFileFindListView::ClearSortMarks() {
    for (QAction* action : sortActions_)
        if (action) action->setChecked(false);
}

void TFileFindListView::SetSortKey(SortKey key) {
    sortKey_ = key;
    ClearSortMarks();
    if (QAction* action = sortActions_[static_cast<std::size_t>(key)]) action->setChecked(true);
    Sort();
}

void TFileFindListView::SetSortAscending(bool checked) { SetSortReversed(checked); }

void TFileFindListView::SetSortReversed(bool reversed) {
    sortReversed_ = reversed;
    if (ascendingAction_) ascendingAction_->setChecked(reversed);
    Sort();
}

void TFileFindListView::ColumnClick(int column) {
    static constexpr SortKey keys[FileColumnCount] = {
        SortKey::Time,    SortKey::Channel,  SortKey::Length,   SortKey::Type,     SortKey::Comment,
        SortKey::Archived, SortKey::ReadOnly, SortKey::Invalid, SortKey::StopTime, SortKey::ExpiryTime,
    };
    const SortKey key = column >= 0 && column < FileColumnCount ? keys[column] : SortKey::Unsorted;
    if (key == sortKey_ && sortActions_[static_cast<std::size_t>(key)]->isChecked())
        SetSortReversed(!sortReversed_);
    else
        SetSortKey(key);
}

}  // namespace kv
