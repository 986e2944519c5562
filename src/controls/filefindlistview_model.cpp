// What a row of the record list shows: its texts, its composed picture and its hint, made
// when a view asks for them. The header of a record is read only for the comment (of a
// record that has one, or of a damaged one) and for the hint under the mouse.
#include <QFontMetrics>
#include <QHeaderView>
#include <QListView>
#include <QPainter>
#include <QTreeView>

#include <algorithm>
#include <cmath>

#include "controls/filefindlistview.h"
#include "controls/icons.h"
#include "controls/strings.h"
#include "foundation/common.h"
#include "foundation/names.h"
#include "foundation/record.h"

namespace kv {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

int Channel(const TFileItem& item) {
    return GlobalChannelNumber(static_cast<int>(item.MachineID()), static_cast<int>(item.ChannelIndex()));
}

bool Valid(const TFileItem& item) { return (item.Flags & ItemValid) != 0; }

}  // namespace

std::string DurationClockText(double days) {
    if (!(days > 0) || !std::isfinite(days)) days = 0;
    // Whole seconds, cut as the time formats cut them (4.75 s is 00:00:04, as the properties
    // say), after rounding to milliseconds so that a sum of parts does not lose a second.
    const auto seconds = static_cast<long long>(std::llround(days * SecondsPerDay * 1000.0)) / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%.2lld:%.2lld:%.2lld", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return text;
}

std::string TFileFindListView::TotalDurationText() const { return DurationClockText(totalDuration_); }

// ---------------------------------------------------------------- the model

TFileFindModel::TFileFindModel(TFileFindListView& list) : list_(list) {}

int TFileFindModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : list_.ItemCount();
}

int TFileFindModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : FileColumnCount;
}

QVariant TFileFindModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= list_.ItemCount()) return {};
    const int row = index.row();
    switch (role) {
        case Qt::DisplayRole:
            if (index.column() == 0) return list_.GetCaption(row);
            return list_.CellText(row, index.column());
        case Qt::DecorationRole:
            if (index.column() != 0) return {};
            return list_.Image(list_.GetImageIndex(row),
                               list_.CurrentViewStyle() == ViewStyle::BigIcons ? 32 : 16);
        case Qt::SizeHintRole:
            if (index.column() != 0 || list_.CurrentViewStyle() == ViewStyle::Report) return {};
            return list_.ItemSize();
        default: return {};
    }
}

QVariant TFileFindModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= FileColumnCount) return {};
    if (role == Qt::DisplayRole) return Q(sys::loadString(static_cast<int>(CStr::ColStart) + section));
    if (role == Qt::ToolTipRole) return Q(sys::loadString(static_cast<int>(CStr::HintStart) + section));
    return {};
}

void TFileFindModel::RowsChanged(int first, int last) {
    emit dataChanged(index(first, 0), index(last, FileColumnCount - 1));
}

void TFileFindModel::MoveRows(const std::vector<std::uint32_t>& oldOrder,
                              const std::vector<std::uint32_t>& newRowOf) {
    const auto persistent = persistentIndexList();
    QModelIndexList moved;
    moved.reserve(persistent.size());
    for (const auto& at : persistent) {
        const auto row = static_cast<std::size_t>(at.row());
        moved.push_back(row < oldOrder.size() ? index(static_cast<int>(newRowOf[oldOrder[row]]), at.column())
                                              : QModelIndex());
    }
    changePersistentIndexList(persistent, moved);
}

// ---------------------------------------------------------------- texts

QString TFileFindListView::GetCaption(int row) const {
    if (row < 0 || row >= ItemCount()) return {};
    const TFileItem& item = Item(row);
    const TDateTime start = localFileTimeToDateTime(item.Start);
    const bool timeOnly = TimeFromSet() && TimeToSet() && timeTo_ - timeFrom_ <= 1;
    std::string text = timeOnly ? formatLongTime(start) : formatShortDate(start) + " " + formatLongTime(start);
    if (showChannelNumber_ && viewStyle_ != ViewStyle::Report)
        text += " (" + std::to_string(Channel(item)) + ")";
    return Q(text);
}

QString TFileFindListView::CommentOf(int row) const {
    const auto index = order_[static_cast<std::size_t>(row)];
    if (const auto found = comments_.find(index); found != comments_.end()) return found->second;
    // Reading the header mends a damaged item; the cells after it then show what it tells.
    auto& item = const_cast<TFileItem&>(FileItems[index]);
    QString comment = Q(GetItemComment(item, folders_));
    comments_.emplace(index, comment);
    return comment;
}

QString TFileFindListView::CellText(int row, int column) const {
    if (row < 0 || row >= ItemCount()) return {};
    if (!Valid(Item(row)) && column >= static_cast<int>(FileColumn::Length)) CommentOf(row);
    const TFileItem& item = Item(row);
    const bool valid = Valid(item);
    const double duration = valid ? GetItemDuration(item) : GetItemDurationChecked(item);
    switch (static_cast<FileColumn>(column)) {
        case FileColumn::Start: return GetCaption(row);
        case FileColumn::Channel: return QString::number(Channel(item));
        case FileColumn::Length:
            return duration == 0 ? QStringLiteral("?") : Q(DurationClockText(duration));
        case FileColumn::Type:
            return Q(LoadStr(item.Flags & ItemVoice ? CStr::TypeVoice : CStr::TypeTelemetry));
        case FileColumn::Comment: return CommentOf(row);
        case FileColumn::NotArchived:
            return item.Flags & ItemArchive ? QStringLiteral(" ") : Q(LoadStr(CStr::MarkNotArchived));
        case FileColumn::Undeletable:
            return item.Flags & ItemReadOnly ? Q(LoadStr(CStr::MarkUndeletable)) : QStringLiteral(" ");
        case FileColumn::Damaged: return valid ? QStringLiteral(" ") : Q(LoadStr(CStr::MarkDamaged));
        case FileColumn::Stop:
            return Q(formatLongTime(localFileTimeToDateTime(item.Start) + duration));
        case FileColumn::KeepUntil:
            if (valid && (item.Flags & ItemBadExpiry)) return QStringLiteral("?");
            return Q(formatShortDate(localFileTimeToDateTime(item.KeepUntil)));
    }
    return {};
}

QString TFileFindListView::GetHint(const QPoint& point) const {
    if (viewStyle_ == ViewStyle::Report && report_->header()->isVisible()) {
        const QHeaderView* header = report_->header();
        const QPoint at = header->mapFrom(this, point);
        if (header->rect().contains(at)) {
            const int section = header->logicalIndexAt(at.x());
            if (section < 0) return {};
            return Q(sys::loadString(static_cast<int>(CStr::HintStart) + section));
        }
    }
    const QAbstractItemView* view = CurrentView();
    const QModelIndex index = view->indexAt(view->viewport()->mapFrom(this, point));
    if (!index.isValid() || index.row() >= ItemCount()) return {};

    TFileInfo info;
    // A record that does not read shows what a fresh information block holds, not the half
    // that was read before the failure.
    if (!LoadFileInfo(info, GetFileName(index.row()))) info = TFileInfo();
    std::string text = LoadStr(CStr::HintChannelPrefix) +
                       std::to_string(GlobalChannelNumber(info.MachineID, info.Channel)) + "(" +
                       info.ChannelName + LoadStr(CStr::HintStartLine) + formatLongDate(info.Start) +
                       " " + formatLongTime(info.Start) + LoadStr(CStr::HintLengthLine) +
                       DurationText(info.Duration) + LoadStr(CStr::HintKeepLine) +
                       formatShortDate(KeepUntilTime(info));
    if (!info.Comment.empty()) text += LoadStr(CStr::HintCommentLine) + info.Comment;
    return Q(text);
}

// ---------------------------------------------------------------- pictures

int TFileFindListView::GetImageIndex(int row) const {
    if (row < 0 || row >= ItemCount()) return DamagedImage;
    const TFileItem& item = Item(row);
    int image = DamagedImage;
    if (Valid(item)) {
        image = static_cast<int>((item.Flags >> 1) & 31);
        if (localFileTimeToDateTime(item.KeepUntil) <= Now()) image += 32;
    }
    if (CatalogueIndex(row) == PlayItem) image += PlayingImages;
    return image;
}

QPixmap TFileFindListView::Image(int index, int side) const {
    if (index < 0 || index >= ImageCount) index = DamagedImage;
    auto& cache = images_[side > 16 ? 1 : 0];
    if (cache.empty()) cache.resize(ImageCount);
    QPixmap& image = cache[static_cast<std::size_t>(index)];
    if (!image.isNull()) return image;

    // Composed once per state: the playing mark behind, the kind of record, then one corner
    // per attribute, so that every state can be told apart even at 16 pixels.
    const bool playing = index >= PlayingImages;
    const int i = index % PlayingImages;
    const QSize size(side, side);
    QPixmap result(size);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    auto layer = [&](const char* name) { painter.drawPixmap(0, 0, ControlsPicture(QString::fromLatin1(name), size)); };
    if (playing) layer("rec-playing");
    if (i == DamagedImage) {
        layer("rec-damaged");
    } else {
        layer(i & 1 ? "rec-voice" : "rec-telemetry");
        if (!(i & 8)) layer("rec-notarchived");
        if (i & 4) layer("rec-readonly");
        if (i & 2) layer("rec-comment");
        if (i & 16) layer("rec-badexpiry");
        if (i & 32) {
            // Past its keep-until date: a frame round the whole picture.
            painter.setPen(QPen(QColor(0x60, 0x00, 0x00), side > 16 ? 2 : 1));
            painter.setBrush(Qt::NoBrush);
            const int inset = side > 16 ? 1 : 0;
            painter.drawRect(QRect(inset, inset, side - 1 - 2 * inset, side - 1 - 2 * inset));
        }
    }
    painter.end();
    image = result;
    return image;
}

QSize TFileFindListView::ItemSize() const {
    // A later record's channel number may have more digits than the first record's.
    QString widest = ItemCount() > 0 ? GetCaption(0) : QStringLiteral("00.00.0000 00:00:00");
    if (const auto open = widest.lastIndexOf(QStringLiteral(" ("));
        showChannelNumber_ && viewStyle_ != ViewStyle::Report && open >= 0) {
        widest = widest.left(open) + QStringLiteral(" (0000)");
    }
    const QFontMetrics metrics = listView_->fontMetrics();
    const int text = metrics.horizontalAdvance(widest);
    if (viewStyle_ == ViewStyle::BigIcons) {
        // The picture above one line of caption.
        constexpr int Picture = 32, Margins = 12;
        return QSize(std::max(Picture, text) + Margins, Picture + metrics.height() + Margins);
    }
    constexpr int IconAndMargins = 16 + 12;
    return QSize(text + IconAndMargins, std::max(16, metrics.height()) + 2);
}

void TFileFindListView::SetupColumnsWidth() {
    if (FileItems.empty()) return;
    const QFontMetrics metrics(report_->font());
    auto w = [&](const QString& text) { return metrics.horizontalAdvance(text); };
    auto s = [&](CStr id) { return w(Q(LoadStr(id))); };
    const int widths[FileColumnCount] = {
        w(GetCaption(0)) + 30 + report_->iconSize().width(),
        s(CStr::ColChannel),
        w(QStringLiteral("00:00:00")),
        s(CStr::TypeTelemetry),
        2 * s(CStr::ColComment),
        w(QStringLiteral("XX")),
        w(QStringLiteral("XX")),
        w(QStringLiteral("XX")),
        s(CStr::ColStop),
        s(CStr::ColKeepUntil),
    };
    // A header caption longer than its cells still shows whole.
    QHeaderView* header = report_->header();
    for (int c = 0; c < FileColumnCount; ++c) {
        const int caption = w(model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
        header->resizeSection(c, std::max(widths[c], caption) + 12);
    }
}

}  // namespace kv
