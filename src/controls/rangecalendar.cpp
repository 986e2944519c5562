#include "controls/rangecalendar.h"

#include <QApplication>
#include <QTextCharFormat>

namespace kv {

TRangeCalendar::TRangeCalendar(QWidget* parent) : QCalendarWidget(parent) {
    setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    setFirstDayOfWeek(Qt::Monday);
    setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    const QDate today = QDate::currentDate();
    start_ = end_ = anchor_ = today;
    mark(start_, end_, true);
    connect(this, &QCalendarWidget::clicked, this, &TRangeCalendar::picked);
    connect(this, &QCalendarWidget::activated, this, &TRangeCalendar::picked);
}

void TRangeCalendar::picked(QDate date) {
    if (setting_) return;
    if (QApplication::keyboardModifiers() & Qt::ShiftModifier) {
        SetRange(anchor_, date);
    } else {
        anchor_ = date;
        SetRange(date, date);
    }
    emit RangeChanged();
}

void TRangeCalendar::SetRange(QDate start, QDate end) {
    if (!start.isValid() || !end.isValid()) return;
    if (end < start) std::swap(start, end);
    mark(start_, end_, false);
    start_ = start;
    end_ = end;
    mark(start_, end_, true);
    setting_ = true;
    setSelectedDate(end_);
    setting_ = false;
}

void TRangeCalendar::mark(QDate from, QDate to, bool on) {
    QTextCharFormat format;
    if (on) {
        format.setBackground(palette().highlight().color().lighter(160));
        format.setFontWeight(QFont::Bold);
    }
    for (QDate d = from; d.isValid() && d <= to; d = d.addDays(1)) setDateTextFormat(d, format);
}

}  // namespace kv
