#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>

#include <cmath>
#include <numbers>

#include "controls/clockface.h"

namespace kv {
namespace {

TEST(ClockFace, MarkSizeFollowsFaceAndScreen) {
    struct Case {
        int face, screen, w, h;
        bool big;
    };
    const Case cases[] = {
        {200, 1000, 5, 5, true},
        {120, 1000, 3, 3, true},
        {100, 1000, 2, 2, false},  // w of 2: too small for minute marks
        {10, 1000, 2, 1, false},
    };
    for (const Case& c : cases) {
        const auto m = TKvClock::MarksFor(c.face, c.screen);
        EXPECT_EQ(m.W, c.w) << c.face;
        EXPECT_EQ(m.H, c.h) << c.face;
        EXPECT_EQ(m.Big, c.big) << c.face;
    }
}

TEST(ClockFace, LighterDotColour) {
    QPalette palette;
    palette.setColor(QPalette::Light, QColor(1, 2, 3));
    EXPECT_EQ(TKvClock::LighterDotColor(QColor(0, 128, 192), palette), QColor(0, 255, 255));
    EXPECT_EQ(TKvClock::LighterDotColor(QColor(10, 200, 0), palette), QColor(137, 255, 0));
    EXPECT_EQ(TKvClock::LighterDotColor(QColor(255, 0, 0), palette), QColor(1, 2, 3));
}

// Whether the dial drawn on a face of that width has a mark where minute 8 lies, away
// from the numerals.
bool hasMinuteMark(const TKvClock& clock, int side) {
    QImage image(side + 20, side + 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    const QRect face(10, 10, side, side);
    clock.DrawAnalogFace(painter, face);
    painter.end();
    const auto m = TKvClock::MarksFor(side, QGuiApplication::primaryScreen()->geometry().width());
    const int radius = (side - m.H / 2 * 2) / 2;
    const int cx = face.left() + m.H / 2 + radius;
    const int cy = face.top() + m.W / 2 + (side - m.W / 2 * 2) / 2;
    const double angle = 48.0 * std::numbers::pi / 180.0;
    const int x = radius * static_cast<int>(std::lround(8000 * std::sin(angle))) / 8000 + cx;
    const int y = radius * static_cast<int>(std::lround(-8000 * std::cos(angle))) / 8000 + cy;
    return image.pixelColor(x, y) != Qt::white;
}

TEST(ClockFace, SmallFaceHasNoMinuteMarks) {
    TKvClock clock;
    clock.SetDot3D(false);
    const int screen = QGuiApplication::primaryScreen()->geometry().width();
    EXPECT_TRUE(hasMinuteMark(clock, screen * 12 / 25));
    EXPECT_FALSE(hasMinuteMark(clock, screen * 2 / 25));
}

}  // namespace
}  // namespace kv
