#pragma once
// A month calendar that selects a range of days: a click picks one day, a click with Shift
// held stretches the range from the last picked day. A range may be of any length.
#include <QCalendarWidget>
#include <QDate>

namespace kv {

class TRangeCalendar : public QCalendarWidget {
    Q_OBJECT

public:
    explicit TRangeCalendar(QWidget* parent = nullptr);

    QDate Date() const { return start_; }
    QDate EndDate() const { return end_; }
    /// The range from start to end (swapped when reversed).
    void SetRange(QDate start, QDate end);

signals:
    /// The operator changed the range.
    void RangeChanged();

private:
    void picked(QDate date);
    void mark(QDate from, QDate to, bool on);

    QDate start_, end_, anchor_;
    bool setting_ = false;
};

}  // namespace kv
