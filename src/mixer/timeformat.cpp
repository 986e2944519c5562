#include "mixer/timeformat.h"

#include <cmath>

namespace kv {

QString MomentText(TDateTime t) {
    // 0 is no moment at all (nothing loaded), not the first day of the calendar.
    if (t == 0) return {};
    const auto c = decodeDateTime(t);
    if (!c) return {};
    if (c->hour == 0 && c->minute == 0 && c->second == 0 && c->millisecond == 0)
        return QString::fromStdString(formatShortDate(t));
    return QString::fromStdString(formatDateTime(t));
}

QString DurationPattern(double days, const QString& pattern) {
    // Whole seconds; the axis never needs fractions in its labels.
    const auto total = static_cast<long long>(std::floor(std::max(days, 0.0) * SecondsPerDay + 1e-6));
    const bool hours = pattern.contains("hh");
    const bool minutes = pattern.contains("nn");
    long long h = 0, m = 0, s = total;
    if (hours) {
        h = s / 3600;
        s %= 3600;
    }
    if (minutes) {
        m = s / 60;
        s %= 60;
    }
    QString out = pattern;
    out.replace("hh", QString::number(h).rightJustified(2, '0'));
    out.replace("nn", QString::number(m).rightJustified(2, '0'));
    out.replace("ss", QString::number(s).rightJustified(2, '0'));
    return out;
}

}  // namespace kv
