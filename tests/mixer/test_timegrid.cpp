// The covered stretches of the axis and the axis without gaps.
#include <gtest/gtest.h>

#include <vector>

#include "mixer/core/timegrid.h"

namespace kv::mixer {
namespace {

constexpr double S = 1.0 / 86400;  // one second in days
constexpr TDateTime T0 = 38061.5;  // some day, noon

struct GridCase {
    const char* name;
    std::vector<TTimeInterval> added;
    std::vector<TTimeInterval> expected;
};

TEST(TimeGrid, MergesWhatOverlapsOrTouchesAndKeepsOrder) {
    const std::vector<GridCase> cases = {
        {"disjoint, added out of order", {{T0 + 10 * S, T0 + 20 * S}, {T0, T0 + 5 * S}},
         {{T0, T0 + 5 * S}, {T0 + 10 * S, T0 + 20 * S}}},
        {"touching", {{T0, T0 + 5 * S}, {T0 + 5 * S, T0 + 9 * S}}, {{T0, T0 + 9 * S}}},
        {"inside", {{T0, T0 + 9 * S}, {T0 + 2 * S, T0 + 3 * S}}, {{T0, T0 + 9 * S}}},
        {"bridging two", {{T0, T0 + 2 * S}, {T0 + 4 * S, T0 + 6 * S}, {T0 + S, T0 + 5 * S}},
         {{T0, T0 + 6 * S}}},
    };
    for (const auto& c : cases) {
        TTimeGrid grid;
        for (const auto& i : c.added) grid.Add(i.Start, i.End);
        ASSERT_EQ(grid.Count(), static_cast<int>(c.expected.size())) << c.name;
        for (int k = 0; k < grid.Count(); ++k) {
            EXPECT_DOUBLE_EQ(grid.IntervalStart(k), c.expected[static_cast<std::size_t>(k)].Start) << c.name;
            EXPECT_DOUBLE_EQ(grid.IntervalEnd(k), c.expected[static_cast<std::size_t>(k)].End) << c.name;
        }
    }
}

TEST(TimeGrid, LengthsAndLookUp) {
    TTimeGrid grid;
    grid.Add(T0, T0 + 10 * S);
    grid.Add(T0 + 3600 * S, T0 + 3630 * S);
    EXPECT_NEAR(grid.TotalLength(), 40 * S, 1e-12);
    EXPECT_EQ(grid.IntervalLength(5), 0);
    EXPECT_EQ(grid.IndexOf(T0 + 10 * S), 0);  // the end belongs to its interval
    EXPECT_EQ(grid.IndexOf(T0 + 60 * S), -1);
    EXPECT_EQ(grid.IndexOf(T0 + 3600 * S), 1);
}

// Two records an hour apart, of 10 s and 30 s, on 400 pixels from x = 100: the first gets a
// quarter of the width, the second the rest, and the hour between them none.
TEST(Axis, LeavesOutTheGapBetweenRecords) {
    TTimeGrid grid;
    grid.Add(T0, T0 + 10 * S);
    grid.Add(T0 + 3600 * S, T0 + 3630 * S);
    const TAxis axis{100, 400, T0, T0 + 3630 * S};
    struct Point {
        TDateTime t;
        int x;
    };
    for (const auto& p : std::vector<Point>{{T0, 100},
                                            {T0 + 5 * S, 150},
                                            {T0 + 3600 * S, 200},
                                            {T0 + 3615 * S, 350},
                                            {T0 + 3630 * S, 500},
                                            {T0 + 1800 * S, 200},  // in the gap: where the next begins
                                            {T0 + 4000 * S, 500},
                                            {0, -1}}) {
        EXPECT_EQ(TimeToX(grid, axis, p.t), p.x) << (p.t - T0) / S;
    }
    for (const auto& p : std::vector<Point>{{T0, 100}, {T0 + 5 * S, 150}, {T0 + 3600 * S, 200},
                                            {T0 + 3615 * S, 350}, {T0 + 3630 * S, 500}}) {
        EXPECT_NEAR(XToTime(grid, axis, p.x), p.t, 1e-9) << p.x;
    }
    EXPECT_EQ(XToTime(grid, axis, -1), 0);
    EXPECT_EQ(XToTime(TTimeGrid{}, axis, 200), 0);
}

TEST(Axis, OneIntervalIsLinearAndRounds) {
    TTimeGrid grid;
    grid.Add(T0, T0 + 8 * S);
    const TAxis axis{10, 4, T0, T0 + 8 * S};
    // 4 pixels for 8 s.
    EXPECT_EQ(TimeToX(grid, axis, T0 + 1.2 * S), 11);
    EXPECT_EQ(TimeToX(grid, axis, T0 + 0.8 * S), 10);
    EXPECT_EQ(TimeToX(grid, axis, T0 + 8 * S), 14);
    EXPECT_NEAR(XToTime(grid, axis, 12), T0 + 4 * S, 1e-9);
    // A record of no length does not divide by zero.
    TTimeGrid point;
    point.Add(T0, T0);
    EXPECT_EQ(TimeToX(point, TAxis{10, 4, T0, T0}, T0), 10);
}

TEST(Ruler, StepsAreDecadesOfSecondsUpToAThousand) {
    struct Case {
        double totalSeconds;
        double stepSeconds;
        const char* format;
    };
    for (const auto& c : std::vector<Case>{{0.1, 0.01, "ss"},
                                           {1, 0.1, "ss"},
                                           {10, 1, "ss"},
                                           {40, 10, "nn.ss"},
                                           {1000, 100, "nn.ss"},
                                           {3600, 1000, "hh.nn.ss"},
                                           {40000, 2000, "t"}}) {
        const auto scale = RulerScale(c.totalSeconds * S);
        EXPECT_NEAR(scale.Step / S, c.stepSeconds, 1e-6) << c.totalSeconds;
        EXPECT_EQ(scale.Format, c.format) << c.totalSeconds;
    }
    EXPECT_EQ(RulerScale(0).Step, 0);
}

}  // namespace
}  // namespace kv::mixer
