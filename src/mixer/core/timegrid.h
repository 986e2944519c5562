#pragma once
// The stretches of the time axis that records cover, and the Mixer's axis that leaves out the
// gaps between them: each stretch gets a share of the width in proportion to its length.
#include <string>
#include <vector>

#include "platform/clock.h"

namespace kv::mixer {

struct TTimeInterval {
    TDateTime Start = 0;
    TDateTime End = 0;
};

class TTimeGrid {
public:
    /// Adds a covered stretch; stretches that overlap or touch become one. Kept sorted.
    void Add(TDateTime start, TDateTime end);
    void Clear() { Intervals.clear(); }
    int Count() const { return static_cast<int>(Intervals.size()); }
    TDateTime IntervalStart(int k) const;
    TDateTime IntervalEnd(int k) const;
    /// End - start; 0 for an index out of range.
    TDateTime IntervalLength(int k) const;
    TDateTime TotalLength() const;
    /// The first interval with Start <= t <= End, or -1.
    int IndexOf(TDateTime t) const;

    std::vector<TTimeInterval> Intervals;
};

/// Where the axis lies on the screen: from x = Left over Width pixels (the grid's second
/// column), and the loaded span.
struct TAxis {
    int Left = 0;
    int Width = 0;
    TDateTime SpanStart = 0;
    TDateTime SpanEnd = 0;
};

/// x of a time; t = 0 (nothing) gives -1.
int TimeToX(const TTimeGrid& grid, const TAxis& axis, TDateTime t);
/// The time at x; x = -1 gives 0, and so does an empty axis.
TDateTime XToTime(const TTimeGrid& grid, const TAxis& axis, int x);

/// The ruler's step for an axis of the given length in days, and the time format of its
/// labels ("ss", "nn.ss", "hh.nn.ss", or "t").
struct TRulerScale {
    double Step = 0;  // days; 0 when the axis is empty
    std::string Format;
};
TRulerScale RulerScale(TDateTime total);

}  // namespace kv::mixer
