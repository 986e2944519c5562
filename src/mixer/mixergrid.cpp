#include "mixer/mixergrid.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

#include "mixer/channelstrip.h"
#include "mixer/core/mixer.h"

namespace kv {

int TMixerGrid::LastMouseX = 0;

namespace {
constexpr int LineWidth = 1;  // between rows
const QColor RowLine(64, 64, 64);
}  // namespace

TMixerGrid::TMixerGrid(mixer::TMixer& engine, QWidget* parent)
    : QWidget(parent), engine_(engine), scroll_(new QScrollBar(Qt::Vertical, this)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(MinRowHeight);
    scroll_->setObjectName("DrawGrid1ScrollBar");
    scroll_->hide();
    connect(scroll_, &QScrollBar::valueChanged, this, [this] {
        // A scroll moves the strips: hide them all, the drawing puts the visible ones back.
        HideStrips();
        Invalidate();
    });
}

TMixerGrid::~TMixerGrid() = default;

void TMixerGrid::SetRowCount(int rows) {
    rows_ = std::max(rows, 0);
    strips_.clear();
    pictures_.clear();
    for (int r = 0; r < rows_ && r < engine_.ChannelCount(); ++r) {
        strips_.push_back(std::make_unique<TChannelStrip>(engine_.Channel(r), this));
    }
    current_ = std::clamp(current_, 0, std::max(rows_ - 1, 0));
    SizeRows();
}

void TMixerGrid::SizeRows() {
    const int each = rows_ > 0 ? std::max(height() / rows_ - 1, MinRowHeight) : MinRowHeight;
    heights_.assign(static_cast<std::size_t>(rows_), each);
    updateScrollBar();
    Invalidate();
}

int TMixerGrid::RowHeight(int row) const {
    return row >= 0 && row < rows_ ? heights_[static_cast<std::size_t>(row)] : MinRowHeight;
}

void TMixerGrid::SetRowHeight(int row, int h) {
    if (row < 0 || row >= rows_) return;
    heights_[static_cast<std::size_t>(row)] = std::max(h, MinDraggedRowHeight);
    HideStrips();
    updateScrollBar();
    Invalidate();
}

void TMixerGrid::updateScrollBar() {
    // The first top row from which every row to the last one fits: the scroll range.
    int last = rows_, used = 0;
    while (last > 0 && used + RowHeight(last - 1) + LineWidth <= height()) used += RowHeight(--last) + LineWidth;
    const int hidden = std::min(last, std::max(rows_ - 1, 0));
    scroll_->setRange(0, hidden);
    scroll_->setPageStep(std::max(rows_ - last, 1));
    scroll_->setVisible(hidden > 0);
    scroll_->setGeometry(width() - scroll_->sizeHint().width(), 0, scroll_->sizeHint().width(), height());
}

int TMixerGrid::rowTop(int row) const {
    int y = 0;
    for (int r = TopRow(); r < row; ++r) y += RowHeight(r) + LineWidth;
    return y;
}

int TMixerGrid::RowAt(int y) const {
    for (int r = TopRow(), top = 0; r < rows_; ++r) {
        top += RowHeight(r) + LineWidth;
        if (y < top) return r;
    }
    return -1;
}

int TMixerGrid::rowLineAt(int x, int y) const {
    if (x >= col0_) return -1;
    for (int r = TopRow(), bottom = 0; r < rows_; ++r) {
        bottom += RowHeight(r);
        if (y >= bottom - 1 && y <= bottom + LineWidth + 2) return r;
        bottom += LineWidth;
        if (bottom > y + 3) break;
    }
    return -1;
}

void TMixerGrid::SetColWidth0(int width) {
    width = std::clamp(width, MinColWidth, std::max(ClientWidth() - MinColWidth, MinColWidth));
    if (width == col0_) return;
    col0_ = width;
    HideStrips();
    Invalidate();
    emit ColumnResized(col0_);
}

int TMixerGrid::TopRow() const { return scroll_->isVisible() ? scroll_->value() : 0; }

void TMixerGrid::SetRow(int row) {
    if (row < 0 || row >= rows_ || row == current_) return;
    current_ = row;
    Invalidate();
}

int TMixerGrid::ClientWidth() const {
    return width() - (scroll_->isVisible() ? scroll_->width() : 0);
}

int TMixerGrid::ColWidth1() const { return std::max(ClientWidth() - col0_, 1); }

QRect TMixerGrid::CellRect(int column, int row) const {
    if (row < TopRow() || row >= rows_) return {};
    const int y = rowTop(row);
    if (y >= height()) return {};
    return column == 0 ? QRect(0, y, col0_, RowHeight(row))
                       : QRect(col0_, y, ColWidth1(), RowHeight(row));
}

int TMixerGrid::TimeToX(double t) const { return engine_.TimeToX(t, col0_, ColWidth1()); }

double TMixerGrid::XToTime(int x) const { return engine_.XToTime(x, col0_, ColWidth1()); }

void TMixerGrid::Invalidate() {
    dirty_ = true;
    update();
}

void TMixerGrid::HideStrips() {
    for (auto& strip : strips_) strip->HideControls();
}

TChannelStrip* TMixerGrid::Strip(int row) const {
    return row >= 0 && row < static_cast<int>(strips_.size()) ? strips_[static_cast<std::size_t>(row)].get()
                                                              : nullptr;
}

void TMixerGrid::FollowMeters() {
    for (auto& strip : strips_) strip->FollowMeter();
}

const QImage& TMixerGrid::picture(const mixer::TPCMFile& file) {
    auto it = pictures_.find(&file);
    if (it != pictures_.end()) return it->second;
    using mixer::TWavePicture;
    QImage image(TWavePicture::Width, TWavePicture::Height, QImage::Format_RGB32);
    image.fill(Qt::black);
    if (const auto* pic = file.Picture()) {
        const QRgb green = qRgb(0, 255, 0);
        for (int x = 0; x < TWavePicture::Width; ++x) {
            const int top = pic->Filled ? 0 : pic->Top[static_cast<std::size_t>(x)];
            const int bottom = pic->Filled ? TWavePicture::Height : pic->Bottom[static_cast<std::size_t>(x)];
            for (int y = std::max(top, 0); y < std::min(bottom, TWavePicture::Height); ++y) {
                image.setPixel(x, y, green);
            }
        }
    }
    return pictures_.emplace(&file, std::move(image)).first->second;
}

void TMixerGrid::drawCell(QPainter& p, int row, const QRect& cell) {
    p.fillRect(cell, Qt::black);
    auto& channel = engine_.Channel(row);
    for (const auto& file : channel.Files) {
        const int x1 = TimeToX(file->Start());
        const int x2 = TimeToX(file->End());
        // A record too short for a pixel still shows as one column.
        p.drawImage(QRect(x1, cell.top(), std::max(x2 - x1, 1), cell.height()), picture(*file));
    }
    p.setPen(row == current_ ? Qt::red : Qt::white);
    p.setBrush(Qt::NoBrush);
    p.drawRect(cell.adjusted(0, 0, -1, -1));
}

void TMixerGrid::drawCells() {
    if (cells_.size() != size() * devicePixelRatioF()) {
        cells_ = QPixmap(size() * devicePixelRatioF());
        cells_.setDevicePixelRatio(devicePixelRatioF());
    }
    cells_.fill(Qt::black);
    QPainter p(&cells_);
    const int rows = std::min(rows_, engine_.ChannelCount());
    for (int r = TopRow(); r < rows; ++r) {
        const QRect cell = CellRect(1, r);
        if (cell.isEmpty()) break;
        p.setClipRect(cell);
        drawCell(p, r, cell);
        p.setClipping(false);
        if (isEnabled()) p.fillRect(0, cell.bottom() + 1, ClientWidth(), LineWidth, RowLine);
    }
    dirty_ = false;
}

void TMixerGrid::placeStrips() {
    const int rows = std::min(rows_, static_cast<int>(strips_.size()));
    for (int r = 0; r < rows; ++r) {
        const QRect cell = CellRect(0, r);
        if (cell.isEmpty()) {
            strips_[static_cast<std::size_t>(r)]->HideControls();
        } else {
            strips_[static_cast<std::size_t>(r)]->Place(cell);
        }
    }
}

void TMixerGrid::drawOverlays(QPainter& p) {
    const int top = 0, bottom = height();
    const int left = col0_, right = ClientWidth();
    const auto invert = [&](int a, int b) {
        if (a > b) std::swap(a, b);
        a = std::max(a, left);
        b = std::min(b, right);
        if (b <= a) return;
        p.setCompositionMode(QPainter::CompositionMode_Difference);
        p.fillRect(QRect(a, top, b - a, bottom - top), Qt::white);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    };
    if (!Dragging) {
        SelectionX1 = TimeToX(engine_.SelStart());
        SelectionX2 = TimeToX(engine_.SelEnd());
        if (SelectionX1 != SelectionX2) {
            invert(SelectionX1, SelectionX2);
        } else if (SelectionX1 != -1) {
            p.setPen(QPen(Qt::white, 1, Qt::DashLine));
            p.drawLine(SelectionX1, top, SelectionX1, bottom);
        }
    } else if (DragStartX >= 0) {
        // The rubber band: everything between the press and the mouse now.
        invert(DragStartX, LastMouseX);
    }
    p.setPen(QPen(Qt::blue, 1, Qt::DotLine));
    const auto& grid = engine_.TimeGrid();
    for (int k = 0; k < grid.Count(); ++k) {
        const int x = TimeToX(grid.IntervalStart(k));
        p.drawLine(x, top, x, bottom);
    }
}

void TMixerGrid::paintEvent(QPaintEvent*) {
    if (dirty_ || cells_.isNull()) {
        drawCells();
        placeStrips();
    }
    QPainter p(this);
    p.drawPixmap(0, 0, cells_);
    if (rows_ > 0) drawOverlays(p);
    if (PositionX >= 0) {
        // The position line inverts what lies under it, like the selection.
        p.setCompositionMode(QPainter::CompositionMode_Difference);
        p.fillRect(QRect(PositionX, 0, 1, height()), Qt::white);
    }
}

void TMixerGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    SizeRows();
}

void TMixerGrid::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton && onColumnLine(at.x())) {
        resizing_ = true;
        grip_ = at.x() - col0_;
        return;
    }
    if (event->button() == Qt::LeftButton && (resizingRow_ = rowLineAt(at.x(), at.y())) >= 0) {
        grip_ = at.y() - (rowTop(resizingRow_) + RowHeight(resizingRow_));
        return;
    }
    if (const int row = RowAt(at.y()); row >= 0) SetRow(row);
    if (OnMouseDown) OnMouseDown(event);
}

void TMixerGrid::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const int x = at.x();
    if (resizing_) {
        SetColWidth0(x - grip_);
        return;
    }
    if (resizingRow_ >= 0) {
        SetRowHeight(resizingRow_, at.y() - grip_ - rowTop(resizingRow_));
        return;
    }
    if (event->buttons() == Qt::NoButton) {
        setCursor(onColumnLine(x) ? Qt::SplitHCursor : rowLineAt(x, at.y()) >= 0 ? Qt::SplitVCursor : Qt::ArrowCursor);
    }
    if (OnMouseMove) OnMouseMove(event);
}

void TMixerGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (resizing_ || resizingRow_ >= 0) {
        resizing_ = false;
        resizingRow_ = -1;
        return;
    }
    if (OnMouseUp) OnMouseUp(event);
}

void TMixerGrid::wheelEvent(QWheelEvent* event) {
    if (scroll_->isVisible()) {
        scroll_->setValue(scroll_->value() - event->angleDelta().y() / 120);
        event->accept();
    }
}

void TMixerGrid::keyPressEvent(QKeyEvent* event) {
    // The current row, the one "remove channel" takes, follows the arrow keys too.
    const int step = event->key() == Qt::Key_Up ? -1 : event->key() == Qt::Key_Down ? 1 : 0;
    if (step == 0 || rows_ == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    SetRow(std::clamp(current_ + step, 0, rows_ - 1));
    if (current_ < TopRow()) scroll_->setValue(current_);
    if (current_ >= TopRow() + scroll_->pageStep()) scroll_->setValue(current_ - scroll_->pageStep() + 1);
}

QImage TMixerGrid::Grab() { return grab().toImage(); }

}  // namespace kv
