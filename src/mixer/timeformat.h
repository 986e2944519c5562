#pragma once
// The time texts of the Mixer's windows: a moment as date and time (the time left out at
// midnight), and a duration or an axis position by a pattern of hours, minutes and seconds.
#include <QString>

#include "platform/clock.h"

namespace kv {

/// "15.03.2004 14:05:09", or "15.03.2004" when the time of day is 0; empty for 0 itself.
QString MomentText(TDateTime t);

/// A length in days by a pattern of "hh", "nn", "ss" and separators, as "hh:nn:ss" or
/// "nn.ss"; each field keeps two digits, and the largest field in the pattern takes
/// everything above it (so "nn.ss" of 2 hours is "120.00").
QString DurationPattern(double days, const QString& pattern);

}  // namespace kv
