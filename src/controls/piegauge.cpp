#include "controls/piegauge.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace kv {

namespace {

const QRgb Border = qRgb(0, 0, 0);

// Fills the region around seed that black pixels bound (four-connected, so that a line of
// single diagonal steps still holds the fill).
void floodFill(QImage& image, QPoint seed, const QColor& color) {
    if (!image.rect().contains(seed) || image.pixel(seed) == Border) return;
    const QRgb fill = color.rgb();
    std::vector<bool> seen(static_cast<std::size_t>(image.width() * image.height()), false);
    const auto at = [&](int x, int y) {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width()) +
               static_cast<std::size_t>(x);
    };
    std::vector<QPoint> todo{seed};
    seen[at(seed.x(), seed.y())] = true;
    while (!todo.empty()) {
        const QPoint p = todo.back();
        todo.pop_back();
        image.setPixel(p, fill);
        const QPoint next[] = {{p.x() + 1, p.y()}, {p.x() - 1, p.y()}, {p.x(), p.y() + 1},
                               {p.x(), p.y() - 1}};
        for (const QPoint& n : next) {
            if (!image.rect().contains(n) || seen[at(n.x(), n.y())]) continue;
            seen[at(n.x(), n.y())] = true;
            if (image.pixel(n) != Border) todo.push_back(n);
        }
    }
}

// An ellipse outline or arc in the box whose corners are (x1, y1) and (x2, y2), x2 and y2
// outside the box.
QRect box(int x1, int y1, int x2, int y2) { return {QPoint(x1, y1), QPoint(x2 - 1, y2 - 1)}; }

}  // namespace

TSimplePie::TSimplePie(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(sizeHint());
    fitDrawBuffer();
}

TSimplePie::~TSimplePie() = default;

void TSimplePie::SetPosition(int position) {
    position_ = std::clamp(position, 0, 100);
    UpdateDrawBuffer();
    update();
}

void TSimplePie::SetBasecolor(const QColor& color) {
    basecolor_ = color;
    UpdateDrawBuffer();
    update();
}

void TSimplePie::SetUsedcolor(const QColor& color) {
    usedcolor_ = color;
    UpdateDrawBuffer();
    update();
}

QColor TSimplePie::HalfColor(const QColor& color) {
    return QColor(color.red() >> 1, color.green() >> 1, color.blue() >> 1);
}

const QImage& TSimplePie::DrawBuffer() const {
    fitDrawBuffer();
    return drawBuffer_;
}

void TSimplePie::fitDrawBuffer() const {
    if (drawBuffer_.size() == size()) return;
    drawBuffer_ = QImage(size(), QImage::Format_RGB32);
    UpdateDrawBuffer();
}

void TSimplePie::paintEvent(QPaintEvent*) {
    fitDrawBuffer();
    QPainter painter(this);
    painter.drawImage(0, 0, drawBuffer_);
}

void TSimplePie::resizeEvent(QResizeEvent*) { fitDrawBuffer(); }

void TSimplePie::UpdateDrawBuffer() const {
    const int W = drawBuffer_.width();
    const int H = drawBuffer_.height();
    if (W <= 0 || H <= 0) return;
    drawBuffer_.fill(palette().color(QPalette::Button));
    // Below this there is no room for a top and a side of 11 pixels.
    if (W < 8 || H < 16) return;

    const int a = (W - 1) / 2;
    const int b = (H - 12) / 2;
    const int cx = a + 1;
    const int cy = b + 1;
    {
        QPainter p(&drawBuffer_);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(Qt::black, 0));
        p.setBrush(basecolor_);
        p.drawEllipse(box(1, 1, W, H - 11));  // the top face
        p.setBrush(Qt::NoBrush);
        // The lower rim, 11 pixels below the top: the half from the left point round to the right.
        p.drawArc(box(1, 12, W, H), 180 * 16, 180 * 16);
        p.drawLine(1, b + 12, 1, b + 1);
        p.drawLine(1, b + 1, cx, cy);  // the radius of share 0, pointing left
        p.drawLine(W - 1, b + 12, W - 1, b + 1);
    }
    // The share grows clockwise on the screen from the left: 25 at the top, 50 at the right.
    const double angle = position_ * 2.0 * std::numbers::pi / 100.0;
    const int px = static_cast<int>(std::lround(cx - std::cos(angle) * a));
    const int py = static_cast<int>(std::lround(cy - std::sin(angle) * b));
    {
        QPainter p(&drawBuffer_);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(Qt::black, 0));
        p.drawLine(cx, cy, px, py);
        if (position_ > 51) p.drawLine(px, py, px, py + 11);
    }
    if (position_ > 0) floodFill(drawBuffer_, {2, b}, usedcolor_);
    if (position_ > 51) floodFill(drawBuffer_, {W - 2, b + 12}, UsedSideColor());
    if (position_ < 98) floodFill(drawBuffer_, {2, b + 12}, BaseSideColor());
}

}  // namespace kv
