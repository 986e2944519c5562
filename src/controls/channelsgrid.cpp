#include "controls/channelsgrid.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>

#include "controls/icons.h"
#include "controls/strings.h"

namespace kv {

namespace {

// The selected row's name is white on navy; an unselected one black on silver whatever the
// grid's background, so that names read the same in every colour scheme.
const QColor SelectedFill(0x00, 0x00, 0x80);
const QColor NameFill(0xC0, 0xC0, 0xC0);
const QColor LampOutline(0x20, 0x20, 0x20);
const QColor AbsentOutline(0x60, 0x60, 0x60);
const QColor BarFill(0x00, 0x50, 0xD0);

class ChannelsGridDelegate : public QStyledItemDelegate {
public:
    explicit ChannelsGridDelegate(TChannelsGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->save();
        grid_->PaintCell(*painter, option.rect, index.row(), index.column(),
                         option.state.testFlag(QStyle::State_Selected));
        painter->restore();
    }

private:
    TChannelsGrid* grid_;
};

QString text(CStr id) { return QString::fromStdString(LoadStr(id)); }

}  // namespace

TChannelsGrid::TChannelsGrid(QWidget* parent) : QTableWidget(0, 3, parent) {
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setShowGrid(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setItemDelegate(new ChannelsGridDelegate(this));

    auto* columns = horizontalHeader();
    columns->setMinimumSectionSize(1);
    columns->setSectionResizeMode(0, QHeaderView::Fixed);
    columns->setSectionResizeMode(1, QHeaderView::Fixed);
    columns->setSectionResizeMode(2, QHeaderView::Stretch);
    columns->resizeSection(0, LampWidth);
    columns->resizeSection(1, BarWidth);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    updateRowHeight();

    const char* names[] = {"tel22", "radar22", "louder22", "none22"};
    for (std::size_t i = 0; i < TypeBitmaps.size(); ++i) {
        TypeBitmaps[i] = ControlsPicture(QString::fromLatin1(names[i]),
                                           QSize(PictureSize, PictureSize), devicePixelRatioF());
    }
    SetColorBackground(colorBackground_);

    connect(this, &QTableWidget::itemSelectionChanged, this, [this] {
        const auto selected = selectionModel()->selectedRows();
        if (!selected.isEmpty()) emit ChannelSelected(selected.front().row());
    });
}

TChannelsGrid::~TChannelsGrid() = default;

void TChannelsGrid::SetSource(const ChannelRowSource* source) {
    source_ = source;
    viewport()->update();
}

void TChannelsGrid::AddChannel() {
    if (rowsAdded_ >= MaxRows) return;
    rows_[static_cast<std::size_t>(rowsAdded_)] = RowState{};
    ++rowsAdded_;
    setRowCount(rowsAdded_);
}

void TChannelsGrid::RemoveChannels() {
    rows_.fill(RowState{});
    rowsAdded_ = 0;
    setRowCount(0);
}

void TChannelsGrid::SetState(int row, bool recording, bool warning) {
    if (row < 0 || row >= rowsAdded_) return;
    auto& state = rows_[static_cast<std::size_t>(row)];
    state.Recording = recording;
    state.Warning = warning;
    if (warning) {
        state.Hint = text(CStr::ChannelSilent);
    } else {
        state.Hint = text(recording ? CStr::ChannelRecording : CStr::ChannelReady);
    }
    updateCell(row, 0);
}

void TChannelsGrid::SetState(int row) {
    const auto channel = sourceRow(row);
    if (!channel) return;
    SetState(row, channel->Recording, channel->Alarm);
}

void TChannelsGrid::SetLevel(int row, int value) {
    if (row < 0 || row >= rowsAdded_) return;
    auto& level = rows_[static_cast<std::size_t>(row)].Level;
    value = std::clamp(value, 0, MaxLevel);
    if (level == value) return;
    level = value;
    updateCell(row, 1);
}

void TChannelsGrid::SetLevel(int row) {
    const auto channel = sourceRow(row);
    if (!channel) return;
    SetLevel(row, channel->Level);
}

void TChannelsGrid::SetDirectControlID(int row) {
    if (row == directControl_) return;
    const int old = directControl_;
    directControl_ = row;
    updateCell(old, 0);
    updateCell(row, 0);
}

LampState TChannelsGrid::Lamp(int row) const {
    if (row < 0 || row >= rowsAdded_) return LampState::Ready;
    const auto channel = sourceRow(row);
    if (channel && !channel->Present) return LampState::Absent;
    const auto& state = rows_[static_cast<std::size_t>(row)];
    if (state.Recording) return LampState::Recording;
    return state.Warning ? LampState::Silent : LampState::Ready;
}

int TChannelsGrid::Level(int row) const {
    if (row < 0 || row >= rowsAdded_) return 0;
    return rows_[static_cast<std::size_t>(row)].Level;
}

QString TChannelsGrid::LampHint(int row) const {
    if (row < 0 || row >= rowsAdded_) return {};
    if (Lamp(row) == LampState::Absent) return text(CStr::ChannelAbsent);
    return rows_[static_cast<std::size_t>(row)].Hint;
}

ChannelKind TChannelsGrid::Kind(int row) const {
    const auto channel = sourceRow(row);
    if (!channel || !channel->Present) return ChannelKind::Absent;
    if (channel->Telemetry) return ChannelKind::Telemetry;
    return channel->StartByLevel ? ChannelKind::ByLevel : ChannelKind::Voice;
}

void TChannelsGrid::SetColorBackground(const QColor& c) {
    colorBackground_ = c;
    QPalette p = palette();
    p.setColor(QPalette::Base, c);
    p.setColor(QPalette::Window, c);
    setPalette(p);
    viewport()->update();
}

void TChannelsGrid::SetColorLEDOff(const QColor& c) {
    colorLEDOff_ = c;
    viewport()->update();
}

void TChannelsGrid::SetColorLEDOn(const QColor& c) {
    colorLEDOn_ = c;
    viewport()->update();
}

void TChannelsGrid::SetColorLEDWarning(const QColor& c) {
    colorLEDWarning_ = c;
    viewport()->update();
}

void TChannelsGrid::SetColorSelected(const QColor& c) {
    colorSelected_ = c;
    viewport()->update();
}

void TChannelsGrid::SetChannelFont(const QFont& font) {
    channelFont_ = font;
    updateRowHeight();
    viewport()->update();
}

QSize TChannelsGrid::sizeHint() const {
    const int rows = std::max(rowsAdded_, 4);
    const int width = LampWidth + BarWidth + QFontMetrics(channelFont_).horizontalAdvance(
                                                 QStringLiteral("Канал 16 — название")) +
                      PictureSize + 16;
    return {width + 2 * frameWidth() + verticalScrollBar()->sizeHint().width(),
            rows * verticalHeader()->defaultSectionSize() + 2 * frameWidth()};
}

void TChannelsGrid::PaintCell(QPainter& painter, const QRect& rect, int row, int column,
                              bool selected) const {
    painter.fillRect(rect, selected ? SelectedFill : colorBackground_);
    switch (column) {
    case 0: paintLamp(painter, rect, row); break;
    case 1: paintBar(painter, rect, row); break;
    default: paintName(painter, rect, row, selected); break;
    }
}

void TChannelsGrid::paintLamp(QPainter& painter, const QRect& rect, int row) const {
    painter.fillRect(rect, colorBackground_);
    // The row heard directly is framed; the others carry a frame in the background colour.
    const QColor border = row == directControl_ ? colorSelected_ : colorBackground_;
    const QRect& frame = rect;
    painter.fillRect(QRect(frame.left(), frame.top(), frame.width(), 2), border);
    painter.fillRect(QRect(frame.left(), frame.bottom() - 1, frame.width(), 2), border);
    painter.fillRect(QRect(frame.left(), frame.top(), 2, frame.height()), border);
    painter.fillRect(QRect(frame.right() - 1, frame.top(), 2, frame.height()), border);

    // A vertical LED, 10 pixels wide; besides its colour each state has a mark of its own,
    // so that the four can be told apart also by someone who does not see colours well.
    const QRect body(rect.left() + 3, rect.top() + 3, rect.width() - 6, rect.height() - 6);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const LampState state = Lamp(row);
    if (state == LampState::Absent) {
        painter.setPen(QPen(AbsentOutline, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(body.adjusted(0, 0, -1, -1));
        painter.setPen(QPen(AbsentOutline, 2));
        const QRect cross = body.adjusted(2, 3, -2, -3);
        painter.drawLine(cross.topLeft(), cross.bottomRight());
        painter.drawLine(cross.topRight(), cross.bottomLeft());
        return;
    }
    const QColor fill = state == LampState::Recording ? colorLEDOn_
                        : state == LampState::Silent  ? colorLEDWarning_
                                                      : colorLEDOff_;
    painter.setPen(QPen(LampOutline, 1));
    painter.setBrush(fill);
    painter.drawRect(body.adjusted(0, 0, -1, -1));
    const QRect inside = body.adjusted(1, 1, -1, -1);
    if (state == LampState::Recording) {
        // A lit lamp shines: a white glint down its left side.
        painter.fillRect(QRect(inside.left() + 1, inside.top() + 1, 2, inside.height() - 2),
                         Qt::white);
    } else if (state == LampState::Silent) {
        const int x = inside.left() + inside.width() / 2 - 1;
        const int markHeight = std::max(2, inside.height() / 2);
        painter.fillRect(QRect(x, inside.top() + 2, 2, markHeight), Qt::black);
        painter.fillRect(QRect(x, inside.bottom() - 3, 2, 2), Qt::black);
    }
}

void TChannelsGrid::paintBar(QPainter& painter, const QRect& rect, int row) const {
    painter.fillRect(rect, colorBackground_);
    const QRect trough(rect.left() + 2, rect.top() + 1, rect.width() - 4, rect.height() - 2);
    // A sunken trough: shadow above and left, light below and right.
    painter.fillRect(QRect(trough.left(), trough.top(), trough.width(), 1), QColor(0x80, 0x80, 0x80));
    painter.fillRect(QRect(trough.left(), trough.top(), 1, trough.height()), QColor(0x80, 0x80, 0x80));
    painter.fillRect(QRect(trough.left(), trough.bottom(), trough.width(), 1), Qt::white);
    painter.fillRect(QRect(trough.right(), trough.top(), 1, trough.height()), Qt::white);
    const QRect inside = trough.adjusted(1, 1, -1, -1);
    painter.fillRect(inside, QColor(0xE8, 0xE8, 0xE8));
    const int filled = inside.height() * Level(row) / MaxLevel;
    if (filled > 0) {
        painter.fillRect(QRect(inside.left(), inside.bottom() - filled + 1, inside.width(), filled),
                         BarFill);
    }
}

void TChannelsGrid::paintName(QPainter& painter, const QRect& rect, int row, bool selected) const {
    const auto channel = sourceRow(row);
    if (!channel) return;
    painter.fillRect(rect, selected ? SelectedFill : NameFill);
    painter.setFont(channelFont_);
    painter.setPen(selected ? Qt::white : Qt::black);
    const QRect textRect(rect.left() + 5, rect.top(), rect.width() - 5 - PictureSize - 2,
                         rect.height());
    const QString name = QFontMetrics(channelFont_).elidedText(
        QString::fromStdString(channel->Name), Qt::ElideRight, std::max(0, textRect.width()));
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, name);
    const auto& picture = TypeBitmaps[static_cast<std::size_t>(Kind(row))];
    painter.drawPixmap(rect.left() + rect.width() - PictureSize,
                       rect.top() + (rect.height() - PictureSize) / 2, picture);
}

QItemSelectionModel::SelectionFlags TChannelsGrid::selectionCommand(const QModelIndex& index,
                                                                    const QEvent* event) const {
    if (index.isValid() && selectFilter_ && !selectFilter_(index.row())) {
        return QItemSelectionModel::NoUpdate;
    }
    return QTableWidget::selectionCommand(index, event);
}

bool TChannelsGrid::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        const QString hint = index.isValid() && index.column() == 0 ? LampHint(index.row())
                                                                    : QString();
        if (hint.isEmpty()) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(help->globalPos(), hint, viewport());
        }
        return true;
    }
    return QTableWidget::viewportEvent(event);
}

void TChannelsGrid::updateCell(int row, int column) {
    if (row < 0 || row >= rowsAdded_) return;
    viewport()->update(visualRect(model()->index(row, column)));
}

void TChannelsGrid::updateRowHeight() {
    // Rows are 22 pixels, or taller when the font would not fit.
    const int height = std::max(MinRowHeight, QFontMetrics(channelFont_).height() + 6);
    verticalHeader()->setDefaultSectionSize(height);
}

std::optional<ChannelRow> TChannelsGrid::sourceRow(int row) const {
    if (!source_ || row < 0 || row >= rowsAdded_) return std::nullopt;
    return source_->Row(row);
}

}  // namespace kv
