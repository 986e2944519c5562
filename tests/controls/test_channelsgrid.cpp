#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include <set>
#include <vector>

#include "controls/channelsgrid.h"

namespace kv {
namespace {

class Channels : public ChannelRowSource {
public:
    std::optional<ChannelRow> Row(int row) const override {
        if (row < 0 || row >= static_cast<int>(rows.size())) return std::nullopt;
        return rows[static_cast<std::size_t>(row)];
    }
    std::vector<ChannelRow> rows;
};

class ChannelsGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 4; ++i) {
            channels.rows.push_back({"Канал " + std::to_string(i + 1), true, false, false});
        }
        grid.SetSource(&channels);
        for (int i = 0; i < 4; ++i) grid.AddChannel();
        grid.resize(220, 4 * 22 + 2 * grid.frameWidth());
        grid.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    }

    QImage shot() { return grid.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    QRect cell(int row, int column) {
        return grid.visualRect(grid.model()->index(row, column))
            .translated(grid.viewport()->pos());
    }
    QImage lamp(int row) { return shot().copy(cell(row, 0)); }

    Channels channels;
    TChannelsGrid grid;
};

void setLamp(TChannelsGrid& grid, Channels& channels, int row, LampState state) {
    channels.rows[static_cast<std::size_t>(row)].Present = state != LampState::Absent;
    grid.SetState(row, state == LampState::Recording, state == LampState::Silent);
}

TEST_F(ChannelsGridTest, EveryLampStateDrawsDifferentlyAlsoInOneColour) {
    const LampState states[] = {LampState::Ready, LampState::Recording, LampState::Silent,
                                LampState::Absent};
    for (bool oneColour : {false, true}) {
        if (oneColour) {
            // Marks, not only colours, tell the states apart.
            for (auto set : {&TChannelsGrid::SetColorLEDOn, &TChannelsGrid::SetColorLEDOff,
                             &TChannelsGrid::SetColorLEDWarning}) {
                (grid.*set)(QColor(0x00, 0xA0, 0x00));
            }
        }
        std::vector<QImage> pictures;
        for (LampState state : states) {
            setLamp(grid, channels, 0, state);
            ASSERT_EQ(grid.Lamp(0), state);
            pictures.push_back(lamp(0));
        }
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            for (std::size_t j = i + 1; j < pictures.size(); ++j) {
                EXPECT_NE(pictures[i], pictures[j]) << "states " << i << " and " << j
                                                    << (oneColour ? " in one colour" : "");
            }
        }
    }
}

TEST_F(ChannelsGridTest, SetLevelRepaintsOnlyItsRowsBar) {
    const QImage before = shot();
    grid.SetLevel(2, 5);
    const QImage after = shot();
    EXPECT_EQ(grid.Level(2), 5);
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column) {
            const QRect r = cell(row, column);
            const bool changed = before.copy(r) != after.copy(r);
            EXPECT_EQ(changed, row == 2 && column == 1) << "row " << row << " column " << column;
        }
    }
    grid.SetLevel(2, 9);
    EXPECT_EQ(grid.Level(2), TChannelsGrid::MaxLevel);
    channels.rows[1].Level = 3;
    grid.SetLevel(1);
    EXPECT_EQ(grid.Level(1), 3);
}

TEST_F(ChannelsGridTest, RowsThatWereNotAddedIgnoreEveryCall) {
    const QImage before = shot();
    grid.SetState(7, true, true);
    grid.SetLevel(7, 4);
    grid.SetState(-1, true, false);
    EXPECT_EQ(grid.Level(7), 0);
    EXPECT_EQ(grid.LampHint(7), QString());
    EXPECT_EQ(shot(), before);
    for (int i = 0; i < 20; ++i) grid.AddChannel();
    EXPECT_EQ(grid.RowsAdded(), TChannelsGrid::MaxRows);
    EXPECT_EQ(grid.rowCount(), TChannelsGrid::MaxRows);
}

TEST_F(ChannelsGridTest, AfterRemovingTheRowsAFullSetIsAddedAnewWithNothingLeftOver) {
    for (int i = 4; i < TChannelsGrid::MaxRows; ++i) grid.AddChannel();
    grid.SetState(15, true, false);
    grid.SetLevel(15, 6);

    grid.RemoveChannels();
    EXPECT_EQ(grid.rowCount(), 0);
    grid.SetLevel(3, 2);  // no row now
    for (int i = 0; i < TChannelsGrid::MaxRows; ++i) grid.AddChannel();
    EXPECT_EQ(grid.rowCount(), TChannelsGrid::MaxRows);
    EXPECT_EQ(grid.Level(3), 0);
    EXPECT_EQ(grid.Level(15), 0);
    EXPECT_EQ(grid.LampHint(15), QString());
    grid.SetLevel(15, 4);
    EXPECT_EQ(grid.Level(15), 4);
}

TEST_F(ChannelsGridTest, StateFromTheSourceSetsLampAndHint) {
    channels.rows[0].Recording = true;
    grid.SetState(0);
    EXPECT_EQ(grid.Lamp(0), LampState::Recording);
    EXPECT_EQ(grid.LampHint(0), QStringLiteral("Записывает "));
    channels.rows[0] = {"Канал 1", true, false, false, false, true};
    grid.SetState(0);
    EXPECT_EQ(grid.Lamp(0), LampState::Silent);
    EXPECT_EQ(grid.LampHint(0), QStringLiteral("Канал слишком долго молчит!"));
    grid.SetState(0, false, false);
    EXPECT_EQ(grid.LampHint(0), QStringLiteral("Готов к записи "));
    // Recording outshines the warning.
    grid.SetState(0, true, true);
    EXPECT_EQ(grid.Lamp(0), LampState::Recording);
}

TEST_F(ChannelsGridTest, DirectControlBorderMovesAndGoes) {
    const QColor selected(0x12, 0x34, 0xEE);
    grid.SetColorSelected(selected);
    const auto framed = [&](int row) { return lamp(row).pixelColor(0, 0) == selected; };
    grid.SetDirectControlID(1);
    EXPECT_TRUE(framed(1));
    EXPECT_FALSE(framed(0));
    grid.SetDirectControlID(3);
    EXPECT_FALSE(framed(1));
    EXPECT_TRUE(framed(3));
    grid.SetDirectControlID(-1);
    EXPECT_EQ(grid.DirectControlID(), -1);
    for (int row = 0; row < 4; ++row) EXPECT_FALSE(framed(row)) << row;
}

TEST_F(ChannelsGridTest, KindPictureFollowsTheSourceAndAMissingBoardWins) {
    struct Case {
        bool present, telemetry, byLevel;
        ChannelKind kind;
    };
    const Case cases[] = {
        {true, false, false, ChannelKind::Voice},
        {true, false, true, ChannelKind::ByLevel},
        {true, true, true, ChannelKind::Telemetry},
        {false, true, true, ChannelKind::Absent},
        {false, false, false, ChannelKind::Absent},
    };
    std::vector<QImage> pictures;
    for (const Case& c : cases) {
        auto& row = channels.rows[0];
        row.Present = c.present;
        row.Telemetry = c.telemetry;
        row.StartByLevel = c.byLevel;
        grid.viewport()->update();
        EXPECT_EQ(grid.Kind(0), c.kind);
        const QRect name = cell(0, 2);
        pictures.push_back(shot().copy(name.right() - 21, name.top(), 22, 22));
    }
    EXPECT_NE(pictures[0], pictures[1]);
    EXPECT_NE(pictures[1], pictures[2]);
    EXPECT_NE(pictures[2], pictures[3]);
    EXPECT_EQ(pictures[3], pictures[4]);
    EXPECT_EQ(grid.Lamp(0), LampState::Absent);
    EXPECT_EQ(grid.LampHint(0), QStringLiteral("Нет устройства"));
}

TEST_F(ChannelsGridTest, NamesAreBlackOnSilverOrWhiteOnNavyWhateverTheBackground) {
    grid.SetColorBackground(QColor(0x40, 0x80, 0x40));
    grid.selectRow(1);
    const QImage image = shot();
    const auto colours = [&](int row) {
        std::set<QRgb> seen;
        const QRect r = cell(row, 2).adjusted(0, 0, -24, 0);
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) seen.insert(image.pixel(x, y));
        }
        return seen;
    };
    const auto plain = colours(0);
    EXPECT_TRUE(plain.count(qRgb(0xC0, 0xC0, 0xC0)));
    EXPECT_TRUE(plain.count(qRgb(0, 0, 0)));
    EXPECT_FALSE(plain.count(qRgb(0x40, 0x80, 0x40)));
    const auto selected = colours(1);
    EXPECT_TRUE(selected.count(qRgb(0, 0, 0x80)));
    EXPECT_TRUE(selected.count(qRgb(0xFF, 0xFF, 0xFF)));
}

TEST_F(ChannelsGridTest, SelectFilterKeepsTheSelection) {
    std::vector<int> announced;
    QObject::connect(&grid, &TChannelsGrid::ChannelSelected,
                     [&](int row) { announced.push_back(row); });
    grid.SetSelectFilter([](int row) { return row != 2; });
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell(1, 2).center() - grid.viewport()->pos());
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell(2, 2).center() - grid.viewport()->pos());
    const auto rows = grid.selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.front().row(), 1);
    EXPECT_EQ(announced, std::vector<int>{1});
}

}  // namespace
}  // namespace kv
