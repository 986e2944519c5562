// The record list's catalogue: the scan of the record folders, its filters, and the marks
// (selection, current row, play mark) carried over a rescan by the records' paths.
#include <QApplication>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTreeView>
#include <QListView>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "controls/filefindlistview.h"
#include "controls/strings.h"
#include "foundation/names.h"

namespace kv {

namespace {

// Ends a rescan in order whatever way the scan leaves.
class RescanGuard {
public:
    explicit RescanGuard(bool& flag) : flag_(flag) {
        flag_ = true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~RescanGuard() {
        QApplication::restoreOverrideCursor();
        flag_ = false;
    }
    RescanGuard(const RescanGuard&) = delete;
    RescanGuard& operator=(const RescanGuard&) = delete;

private:
    bool& flag_;
};

std::pair<std::string, std::string> SplitPath(const std::string& path) {
    const auto cut = path.find_last_of('\\');
    if (cut == std::string::npos) return {std::string(), path};
    return {path.substr(0, cut + 1), path.substr(cut + 1)};
}

}  // namespace

std::string TFileFindListView::ItemPath(std::uint32_t index) const {
    return FileItemPath(FileItems[index], folders_);
}

void TFileFindListView::RememberMarks() {
    keptSelection_.clear();
    keptCurrent_.clear();
    if (order_.empty()) return;
    for (const auto& range : selection_->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row) {
            auto [folder, name] = SplitPath(ItemPath(order_[static_cast<std::size_t>(row)]));
            keptSelection_[folder].insert(std::move(name));
        }
    }
    const auto current = selection_->currentIndex();
    if (current.isValid() && current.row() < ItemCount()) keptCurrent_ = GetFileName(current.row());
}

void TFileFindListView::Rescan() {
    if (rescanning_) return;
    RescanGuard guard(rescanning_);

    RememberMarks();
    QAbstractItemView* view = CurrentView();
    const int scrollX = view->horizontalScrollBar()->value();
    const int scrollY = view->verticalScrollBar()->value();

    model_->BeginReset();
    try {
        FillFileList();
    } catch (...) {
        model_->EndReset();
        throw;
    }
    model_->EndReset();
    ResolveMarks();
    if (!FileItems.empty()) SetupColumnsWidth();
    FitItems();

    view->horizontalScrollBar()->setValue(scrollX);
    view->verticalScrollBar()->setValue(scrollY);
    view->viewport()->update();
}

void TFileFindListView::Clear() {
    model_->BeginReset();
    FileItems.clear();
    order_.clear();
    rowOf_.clear();
    folders_.clear();
    comments_.clear();
    totalDuration_ = 0;
    PlayItem = -1;
    model_->EndReset();
    CurrentView()->viewport()->update();
}

bool TFileFindListView::Keep(const TFileItem& item) const {
    if (TimeFromFileTime != 0 && item.Start < TimeFromFileTime) return false;
    if (TimeToFileTime != 0 && item.Start > TimeToFileTime) return false;
    if (channelFilterActive_) {
        // The mask has an entry per local channel; a higher index has none to be chosen by.
        const unsigned channel = item.ChannelIndex();
        if (channel >= MaskSize || !ChannelMask[channel]) return false;
    }
    if (combinedChannelActive_) {
        const int k = combinedChannelID_ - 1;
        if (static_cast<int>(item.MachineID()) != k / 16 + 1 ||
            static_cast<int>(item.ChannelIndex()) != k % 16) {
            return false;
        }
    }
    if (FilterUndeletable != 0 && (FilterUndeletable == 1) != ((item.Flags & ItemReadOnly) != 0))
        return false;
    if (FilterArchived != 0 && (FilterArchived == 1) != ((item.Flags & ItemArchive) != 0))
        return false;
    if (!(item.Flags & ItemValid)) return FilterDamaged != 2;
    if (FilterDamaged == 1) return false;
    if (FilterComment != 0 && (FilterComment == 1) != ((item.Flags & ItemComment) != 0))
        return false;
    if (FilterVoice != 0 && (FilterVoice == 1) != ((item.Flags & ItemVoice) != 0)) return false;
    return true;
}

void TFileFindListView::FillFileList() {
    FileItems.clear();
    order_.clear();
    rowOf_.clear();
    comments_.clear();
    foundSelection_.clear();
    foundCurrent_ = -1;
    PlayItem = -1;
    totalDuration_ = 0;

    const sys::FileTime from = TimeFromFileTime, to = TimeToFileTime;
    BuildFolderList(folders_, driveString_, from, to);

    std::string pattern = "????_??????.????*";
    if (combinedChannelActive_) {
        // The star keeps the channel's records that carry a suffix (".1" after a clash).
        const int k = combinedChannelID_ - 1;
        char tail[16];
        std::snprintf(tail, sizeof tail, "%.2d%.2d*", k / 16 + 1, k % 16);
        pattern = "????_??????." + std::string(tail);
    }
    const auto [playFolder, playName] = SplitPath(playPath_);
    const auto [currentFolder, currentName] = SplitPath(keptCurrent_);

    // The folders are read side by side: nearly all of a rescan is the file system's time per
    // entry, which several readers share out; the items are then made in folder order.
    std::vector<std::vector<sys::DirEntry>> found(folders_.size());
    std::vector<char> readable(folders_.size(), 0);
    {
        std::atomic<std::size_t> next{0};
        const auto reader = [&] {
            for (std::size_t f = next++; f < folders_.size(); f = next++) {
                readable[f] = sys::findFiles(folders_[f] + pattern, found[f]) ? 1 : 0;
            }
        };
        const std::size_t count = std::min<std::size_t>(
            folders_.size(), std::max(1u, std::min(8u, std::thread::hardware_concurrency())));
        std::vector<std::thread> readers;
        for (std::size_t i = 1; i < count; ++i) readers.emplace_back(reader);
        reader();
        for (auto& t : readers) t.join();
    }
    for (std::size_t folder = 0; folder < folders_.size(); ++folder) {
        if (!readable[folder]) continue;
        const auto& entries = found[folder];
        const auto kept = keptSelection_.find(folders_[folder]);
        const bool hasKept = kept != keptSelection_.end();
        const bool hasPlay = !playPath_.empty() && playFolder == folders_[folder];
        const bool hasCurrent = !keptCurrent_.empty() && currentFolder == folders_[folder];
        for (const auto& entry : entries) {
            TFileItem item;
            if (entry.isDirectory() || !MakeFileItem(item, entry) || !Keep(item)) continue;
            item.FolderIndex = static_cast<std::uint32_t>(folder);
            const auto index = static_cast<std::uint32_t>(FileItems.size());
            if (hasKept && kept->second.count(entry.name)) foundSelection_.push_back(index);
            if (hasPlay && entry.name == playName) PlayItem = static_cast<int>(index);
            if (hasCurrent && entry.name == currentName) foundCurrent_ = static_cast<int>(index);
            FileItems.push_back(item);
            totalDuration_ += GetItemDuration(item);
        }
    }
    order_.resize(FileItems.size());
    for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<std::uint32_t>(i);
    Sort();
}

void TFileFindListView::ResolveMarks() {
    // The records found again under their paths get their marks back at their new rows.
    QItemSelection selection;
    for (const auto index : foundSelection_) {
        const auto at = model_->index(static_cast<int>(rowOf_[index]), 0);
        selection.select(at, at);
    }
    const QSignalBlocker block(selection_);
    if (foundCurrent_ >= 0) {
        selection_->setCurrentIndex(model_->index(static_cast<int>(rowOf_[static_cast<std::size_t>(foundCurrent_)]), 0),
                                    QItemSelectionModel::NoUpdate);
    }
    if (!selection.isEmpty())
        selection_->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    keptSelection_.clear();
    keptCurrent_.clear();
    foundSelection_.clear();
    foundCurrent_ = -1;
    IterationItem = -1;
}

namespace {

void AppendRuns(std::string& text, const std::array<bool, 16>& mask, int count) {
    int runStart = -1;
    for (int i = 0; i < count; ++i) {
        if (mask[static_cast<std::size_t>(i)]) {
            if (runStart < 0) {
                runStart = i;
                text += std::to_string(i + 1) + " ";
            }
        } else if (runStart >= 0) {
            if (i - runStart >= 2) text += "- " + std::to_string(i) + " ";
            runStart = -1;
        }
    }
    if (runStart >= 0 && count - runStart >= 2) text += "- " + std::to_string(count) + " ";
}

}  // namespace

std::string TFileFindListView::GetFilterString() const {
    std::string text = LoadStr(CStr::FltSelected);
    if (FilterDamaged == 1) text += LoadStr(CStr::FltDamaged);
    if (FilterDamaged == 2) text += LoadStr(CStr::FltUndamaged);
    if (FilterArchived == 1) text += LoadStr(CStr::FltArchived);
    if (FilterArchived == 2) text += LoadStr(CStr::FltNotArchived);
    if (FilterUndeletable == 1) text += LoadStr(CStr::FltUndeletable);
    if (FilterUndeletable == 2) text += LoadStr(CStr::FltDeletable);
    text += LoadStr(CStr::FltRecords);
    if (FilterVoice == 1) text += LoadStr(CStr::FltVoice);
    if (FilterVoice == 2) text += LoadStr(CStr::FltTelemetry);
    if (FilterComment == 1) text += LoadStr(CStr::FltWithComment);
    if (FilterComment == 2) text += LoadStr(CStr::FltWithoutComment);

    auto longForm = [](TDateTime t) { return formatLongDate(t) + " " + formatLongTime(t); };
    const bool fromSet = TimeFromSet(), toSet = TimeToSet();
    if (fromSet && toSet) {
        text += LoadStr(CStr::FltBetween) + longForm(timeFrom_) + LoadStr(CStr::FltUntil) +
                longForm(timeTo_) + " ";
    } else if (fromSet) {
        text += LoadStr(CStr::FltSince) + formatLongDate(timeFrom_) + "  " +
                formatLongTime(timeFrom_) + " ";
    } else if (toSet) {
        text += LoadStr(CStr::FltBefore) + longForm(timeTo_) + " ";
    } else {
        text += LoadStr(CStr::FltAllTime);
    }

    if (combinedChannelActive_) {
        text += LoadStr(CStr::FltOneGlobalChannel) + std::to_string(combinedChannelID_);
    } else if (channelFilterActive_) {
        const int count = std::min(ChannelCount, MaskSize);
        int n = 0;
        for (int i = 0; i < count; ++i) n += ChannelMask[static_cast<std::size_t>(i)] ? 1 : 0;
        text += LoadStr(n == 1 ? CStr::FltOneChannel : CStr::FltChannels);
        AppendRuns(text, ChannelMask, count);
        text += LoadStr(CStr::FltLocalNumbers);
    } else {
        text += LoadStr(CStr::FltAllChannels);
    }
    return text;
}

}  // namespace kv
