#include "controls/clockface.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "platform/clock.h"

namespace kv {

namespace {

// The sixty mark positions on a circle of radius 8000, minute 0 at the top.
struct DialPoint {
    int X, Y;
};

const std::array<DialPoint, 60>& dialPoints() {
    static const auto points = [] {
        std::array<DialPoint, 60> p{};
        for (int i = 0; i < 60; ++i) {
            const double r = 6.0 * i * std::numbers::pi / 180.0;
            p[static_cast<std::size_t>(i)] = {static_cast<int>(std::lround(8000.0 * std::sin(r))),
                                              static_cast<int>(std::lround(-8000.0 * std::cos(r)))};
        }
        return p;
    }();
    return points;
}

int lighter(int component) {
    if (component == 0) return 0;
    if (component == 192) return 255;
    return std::min(component + 127, 255);
}

}  // namespace

TKvClock::TKvClock(QWidget* parent) : QWidget(parent) {
    connect(&tick_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    tick_.start(1000);
}

TKvClock::~TKvClock() = default;

void TKvClock::SetClockColor(const QColor& c) {
    clockColor_ = c;
    update();
}

void TKvClock::SetDotColor(const QColor& c) {
    dotColor_ = c;
    update();
}

void TKvClock::SetDot3D(bool on) {
    dot3D_ = on;
    update();
}

TKvClock::MarkSize TKvClock::MarksFor(int faceWidth, int screenWidth) {
    MarkSize m;
    // Pixels are square here, so the vertical size equals the horizontal one.
    const int w = screenWidth > 0 ? faceWidth * 25 / screenWidth : 0;
    m.H = std::max(w, 1);
    m.W = std::max(w, 2);
    m.Big = m.W > 2 && m.H > 1;
    return m;
}

QColor TKvClock::LighterDotColor(const QColor& dot, const QPalette& palette) {
    if (dot.red() == 255 || dot.green() == 255 || dot.blue() == 255) {
        return palette.color(QPalette::Light);
    }
    return QColor(lighter(dot.red()), lighter(dot.green()), lighter(dot.blue()));
}

QRect TKvClock::FaceRect() const {
    const int side = std::max(0, std::min(width(), height()) - 4);
    return {(width() - side) / 2, (height() - side) / 2, side, side};
}

int TKvClock::screenWidth() const {
    const QScreen* s = screen();
    return s ? s->geometry().width() : 1024;
}

void TKvClock::DrawAnalogFace(QPainter& painter, const QRect& face) const {
    const MarkSize mark = MarksFor(face.width(), screenWidth());
    const int w = mark.W, h = mark.H, hw = w / 2, hh = h / 2;
    const QRect r = face.adjusted(hh, hw, -hh, -hw);
    const int radius = r.width() / 2;
    const int cx = r.left() + radius;
    const int cy = r.top() + r.height() / 2;

    painter.save();  // brush and pen come back as they were, whatever happens below
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QColor penColor = painter.pen().color();
    const QPalette& pal = palette();
    const QColor light = LighterDotColor(dotColor_, pal);
    QFont numeralFont = font();
    numeralFont.setBold(true);
    numeralFont.setPointSize(std::max(1, 3 * w));
    painter.setFont(numeralFont);

    for (int i = 0; i < 60; ++i) {
        const auto& point = dialPoints()[static_cast<std::size_t>(i)];
        const int x = radius * point.X / 8000 + cx;
        const int y = radius * point.Y / 8000 + cy;
        if (i % 5 == 0) {
            const QRect hourMark(x - hw, y - hh, w, h);
            if (dot3D_ && mark.Big) {
                painter.fillRect(hourMark, dotColor_);
                painter.fillRect(QRect(hourMark.left(), hourMark.top(), w, 1), light);
                painter.fillRect(QRect(hourMark.left(), hourMark.top(), 1, h), light);
                const QColor frame = pal.color(QPalette::Shadow);
                painter.fillRect(QRect(hourMark.left(), hourMark.bottom(), w, 1), frame);
                painter.fillRect(QRect(hourMark.right(), hourMark.top(), 1, h), frame);
            } else {
                painter.fillRect(hourMark, penColor);
            }
        } else if (mark.Big) {
            QColor dot = penColor;
            if (dot3D_) {
                painter.fillRect(QRect(x - 1, y - 1, 2, 2), pal.color(QPalette::Dark));
                painter.fillRect(QRect(x, y, 2, 2), pal.color(QPalette::Light));
                dot = clockColor_;
            }
            painter.fillRect(QRect(x, y, 1, 1), dot);
        }

        // Each numeral stands an eighth of the radius inside its mark, its near edge there
        // and centred across, so that even a wide numeral keeps clear of the marks.
        const char* numeral = i == 0 ? "XII" : i == 15 ? "III" : i == 30 ? "VI" : i == 45 ? "IX" : nullptr;
        if (numeral) {
            const QString text = QString::fromLatin1(numeral);
            const QRect box(QPoint(0, 0), QFontMetrics(numeralFont).size(Qt::TextSingleLine, text));
            const int gap = radius / 8;
            QRect at = box;
            switch (i) {
            case 0: at.moveCenter({x, 0}); at.moveTop(y + hh + gap - w); break;
            case 15: at.moveCenter({0, y}); at.moveRight(x - hw - gap + w); break;
            case 30: at.moveCenter({x, 0}); at.moveBottom(y - hh - gap + w); break;
            default: at.moveCenter({0, y}); at.moveLeft(x + hw + gap - w); break;
            }
            painter.setPen(penColor);
            painter.drawText(at, Qt::AlignCenter, text);
        }
    }
    painter.restore();
}

void TKvClock::drawHands(QPainter& painter, const QRect& face) const {
    const auto now = decodeDateTime(Now());
    if (!now) return;
    const QPointF centre = QRectF(face).center();
    const double radius = face.width() / 2.0;
    const auto hand = [&](double turns, double length, double width, const QColor& color) {
        const double r = turns * 2.0 * std::numbers::pi;
        painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(centre, centre + QPointF(std::sin(r) * radius * length,
                                                  -std::cos(r) * radius * length));
    };
    const double seconds = now->second;
    const double minutes = now->minute + seconds / 60.0;
    const double hours = (now->hour % 12) + minutes / 60.0;
    const QColor ink = palette().color(QPalette::WindowText);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const double thick = std::max(2.0, radius / 20.0);
    hand(hours / 12.0, 0.5, thick * 1.4, ink);
    hand(minutes / 60.0, 0.75, thick, ink);
    hand(seconds / 60.0, 0.85, 1.0, QColor(0xC0, 0x00, 0x00));
    painter.restore();
}

void TKvClock::mouseDoubleClickEvent(QMouseEvent* event) {
    emit DoubleClicked();
    QWidget::mouseDoubleClickEvent(event);
}

void TKvClock::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    const QRect face = FaceRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(clockColor_);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.drawEllipse(face);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setBrush(Qt::NoBrush);
    DrawAnalogFace(painter, face);
    drawHands(painter, face);
}

}  // namespace kv
