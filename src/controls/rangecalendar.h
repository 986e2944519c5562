#pragma once
// A month calendar that selects a range of days: a click picks one day, a click with Shift
// held stretches the range from the last picked day. The Recorder's archive caps a range at
// 42 days; the Mixer's search lets it be of any length.
#include <QCalendarWidget>
#include <QDate>

namespace kv {

class TRangeCalendar : public QCalendarWidget {
    Q_OBJECT

public:
    static constexpr int DefaultMaxDays = 42;

    explicit TRangeCalendar(QWidget* parent = nullptr);

    QDate Date() const { return start_; }
    QDate EndDate() const { return end_; }
    /// The range from start to end (swapped when reversed, cut to MaxDays() from start).
    void SetRange(QDate start, QDate end);
    /// The longest range in days; 0 for no limit.
    int MaxDays() const { return maxDays_; }
    void SetMaxDays(int days) { maxDays_ = days; }

signals:
    /// The operator changed the range.
    void RangeChanged();

private:
    void picked(QDate date);
    void mark(QDate from, QDate to, bool on);

    QDate start_, end_, anchor_;
    int maxDays_ = DefaultMaxDays;
    bool setting_ = false;
};

}  // namespace kv
