#include "mixer/core/timegrid.h"

#include <algorithm>
#include <cmath>

namespace kv::mixer {

void TTimeGrid::Add(TDateTime start, TDateTime end) {
    Intervals.push_back({start, end});
    std::sort(Intervals.begin(), Intervals.end(),
              [](const TTimeInterval& a, const TTimeInterval& b) { return a.Start < b.Start; });
    // Sorted by start, a stretch overlaps or touches the one before exactly when it starts
    // at or before that one's end.
    std::vector<TTimeInterval> merged;
    merged.reserve(Intervals.size());
    for (const auto& interval : Intervals) {
        if (!merged.empty() && interval.Start <= merged.back().End) {
            merged.back().End = std::max(merged.back().End, interval.End);
        } else {
            merged.push_back(interval);
        }
    }
    Intervals = std::move(merged);
}

TDateTime TTimeGrid::IntervalStart(int k) const {
    return k >= 0 && k < Count() ? Intervals[static_cast<std::size_t>(k)].Start : 0;
}

TDateTime TTimeGrid::IntervalEnd(int k) const {
    return k >= 0 && k < Count() ? Intervals[static_cast<std::size_t>(k)].End : 0;
}

TDateTime TTimeGrid::IntervalLength(int k) const { return IntervalEnd(k) - IntervalStart(k); }

TDateTime TTimeGrid::TotalLength() const {
    TDateTime total = 0;
    for (const auto& interval : Intervals) total += interval.End - interval.Start;
    return total;
}

int TTimeGrid::IndexOf(TDateTime t) const {
    for (int k = 0; k < Count(); ++k) {
        if (IntervalStart(k) <= t && t <= IntervalEnd(k)) return k;
    }
    return -1;
}

namespace {

// Toward zero, but a value a hair below a whole pixel (times are days near 40000, so their
// last bits are noise) counts as that pixel.
int Truncate(double v) { return static_cast<int>(v + (v >= 0 ? 1e-3 : -1e-3)); }

TDateTime LengthBefore(const TTimeGrid& grid, int k) {
    TDateTime before = 0;
    for (int i = 0; i < k; ++i) before += grid.IntervalLength(i);
    return before;
}

}  // namespace

int TimeToX(const TTimeGrid& grid, const TAxis& axis, TDateTime t) {
    if (t == 0) return -1;
    const double width = axis.Width;
    if (grid.Count() == 1) {
        const double span = axis.SpanEnd - axis.SpanStart;
        if (span <= 0) return axis.Left;
        return static_cast<int>(std::nearbyint(width * (t - axis.SpanStart) / span)) + axis.Left;
    }
    const TDateTime total = grid.TotalLength();
    if (grid.Count() == 0 || total <= 0) return axis.Left;
    auto leftOf = [&](int k) {
        return Truncate(LengthBefore(grid, k) / total * width) + axis.Left;
    };
    const int k = grid.IndexOf(t);
    if (k < 0) {
        // A time between records (the silence before a jump) stands at the next record's
        // beginning, where the axis joins the two.
        int next = 0;
        while (next < grid.Count() && grid.IntervalStart(next) < t) ++next;
        return leftOf(next);
    }
    const TDateTime length = grid.IntervalLength(k);
    const int left = leftOf(k);
    const int share = Truncate(length / total * width);
    if (length <= 0) return left;
    return Truncate((t - grid.IntervalStart(k)) / length * share + left);
}

TDateTime XToTime(const TTimeGrid& grid, const TAxis& axis, int x) {
    if (x == -1 || axis.Width <= 0) return 0;
    if (grid.Count() == 1) {
        return axis.SpanStart +
               (x - axis.Left) * (axis.SpanEnd - axis.SpanStart) / static_cast<double>(axis.Width);
    }
    const TDateTime total = grid.TotalLength();
    if (grid.Count() == 0 || total <= 0) return 0;
    const double f = (x - axis.Left) / static_cast<double>(axis.Width);
    int r = grid.Count() - 1;
    TDateTime cumulative = 0;
    for (int k = 0; k < grid.Count(); ++k) {
        cumulative += grid.IntervalLength(k);
        if (cumulative / total > f) {
            r = k;
            break;
        }
    }
    const TDateTime before = LengthBefore(grid, r);
    const double a = before / total;
    const double b = (before + grid.IntervalLength(r)) / total;
    if (b <= a) return grid.IntervalStart(r);
    return grid.IntervalStart(r) + grid.IntervalLength(r) * (f - a) / (b - a);
}

TRulerScale RulerScale(TDateTime total) {
    if (total == 0) return {};
    // A twentieth of the axis, rounded up to a decade of seconds where that reads well.
    const double seconds = total * 0.05 * SecondsPerDay;
    struct Rung {
        double below, step;
        const char* format;
    };
    static constexpr Rung Rungs[] = {{0.01, 0.01, "ss"},   {0.1, 0.1, "ss"},
                                     {1, 1, "ss"},         {10, 10, "nn.ss"},
                                     {100, 100, "nn.ss"},  {1000, 1000, "hh.nn.ss"}};
    for (const auto& rung : Rungs) {
        if (seconds < rung.below) return {rung.step / SecondsPerDay, rung.format};
    }
    return {total * 0.05, "t"};
}

}  // namespace kv::mixer
