#include <gtest/gtest.h>

#include "controls/piegauge.h"

namespace kv {
namespace {

TEST(PieGauge, PositionIsClampedAndHalfColourHalvesEachComponent) {
    TSimplePie pie;
    pie.SetPosition(150);
    EXPECT_EQ(pie.Position(), 100);
    pie.SetPosition(-5);
    EXPECT_EQ(pie.Position(), 0);
    EXPECT_EQ(TSimplePie::HalfColor(QColor(255, 0, 255)), QColor(127, 0, 127));
    EXPECT_EQ(TSimplePie::HalfColor(QColor(1, 200, 64)), QColor(0, 100, 32));
}

// On a 128 x 64 gauge: the top is centred at (64, 27), 63 by 26 pixels; the side lies below
// it down to y 64.
TEST(PieGauge, SectorAndSideFollowThePosition) {
    enum Area { Base, Used, BaseSide, UsedSide };
    struct Case {
        int position;
        Area upperLeft, upperRight, lowerLeft, leftSide, rightSide;
    };
    const Case cases[] = {
        {0, Base, Base, Base, BaseSide, BaseSide},
        {25, Used, Base, Base, BaseSide, BaseSide},
        {51, Used, Used, Base, BaseSide, BaseSide},
        {75, Used, Used, Base, BaseSide, UsedSide},
        {100, Used, Used, Used, UsedSide, UsedSide},
    };
    TSimplePie pie;
    pie.resize(128, 64);
    pie.SetBasecolor(QColor(0xFF, 0x00, 0xFF));
    pie.SetUsedcolor(QColor(0x00, 0xFF, 0x00));
    const QColor colour[] = {pie.Basecolor(), pie.Usedcolor(), pie.BaseSideColor(),
                             pie.UsedSideColor()};
    for (const Case& c : cases) {
        pie.SetPosition(c.position);
        const QImage& image = pie.DrawBuffer();
        ASSERT_EQ(image.size(), QSize(128, 64));
        const auto at = [&](int x, int y) { return image.pixelColor(x, y); };
        EXPECT_EQ(at(32, 15), colour[c.upperLeft]) << c.position;
        EXPECT_EQ(at(96, 15), colour[c.upperRight]) << c.position;
        EXPECT_EQ(at(32, 38), colour[c.lowerLeft]) << c.position;
        EXPECT_EQ(at(32, 55), colour[c.leftSide]) << c.position;
        EXPECT_EQ(at(96, 55), colour[c.rightSide]) << c.position;
    }
}

TEST(PieGauge, ResizingRedrawsAtTheNewSize) {
    TSimplePie pie;
    pie.SetPosition(30);
    pie.resize(200, 90);
    ASSERT_EQ(pie.DrawBuffer().size(), QSize(200, 90));
    // Upper left of the larger top is used, upper right free.
    EXPECT_EQ(pie.DrawBuffer().pixelColor(50, 20), pie.Usedcolor());
    EXPECT_EQ(pie.DrawBuffer().pixelColor(150, 20), pie.Basecolor());
}

}  // namespace
}  // namespace kv
