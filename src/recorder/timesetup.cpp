#include "recorder/timesetup.h"

#include <QCalendarWidget>
#include <QTimeEdit>
#include <QShowEvent>
#include <QMessageBox>
#include <QTimer>

#include <cmath>

#include "controls/helphook.h"
#include "engine/alerts.h"
#include "engine/timeset.h"
#include "foundation/exceptions.h"
#include "platform/errors.h"
#include "recorder/recorderstrings.h"
#include "ui_timesetup.h"

namespace kv {

TFormTimeSetup* FormTimeSetup = nullptr;

namespace {

constexpr long long HourMs = 3'600'000;

QDateTime toQt(TDateTime t) {
    const auto c = decodeDateTime(t);
    if (!c) return {};
    return QDateTime(QDate(c->year, c->month, c->day), QTime(c->hour, c->minute, c->second));
}

TDateTime fromQt(const QDateTime& q) {
    const QDate d = q.date();
    const QTime t = q.time();
    return encodeDateTime({d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), 0})
        .value_or(0.0);
}

}  // namespace

QString TimeSetupText(TDateTime t) {
    return QString::fromStdString(formatLongDate(t) + " " + formatLongTime(t));
}

TFormTimeSetup::TFormTimeSetup(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormTimeSetup>()) {
    ui_->setupUi(this);
    setWindowTitle(QStr(RStr::TimeSetupCaption));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    ui_->BitBtn1->setText(QStr(RStr::TimeSetupOk));
    ui_->BitBtn2->setText(QStr(RStr::TimeSetupCancel));

    SetClock = [](TDateTime t) { return TThreadTimeSet::SetClock(t); };
    Ask = [this](const QString& text, const QString& caption) {
        return QMessageBox::question(this, caption, text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    Report = [this](const QString& text) {
        QMessageBox::critical(this, QStr(RStr::TimeSetupCaption), text);
    };

    THelpHook::SetHelpContext(this, HelpContext);

    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, [this] { Tick(); });

    auto* calendar = ui_->MonthCalendar1;
    // The station's dates are Russian whatever the desktop's language is.
    calendar->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    connect(calendar, &QCalendarWidget::clicked, this, [this](QDate d) { ChooseDate(d); });
    connect(calendar, &QCalendarWidget::selectionChanged, this, [this] {
        if (!updating_) ChooseDate(ui_->MonthCalendar1->selectedDate());
    });
    // Only a time the operator changed counts: moving between the editor's fields, clicking
    // into it or a pause before OK leave the clock alone.
    // Enter in the editor reports its value as changed even when it is not.
    connect(ui_->DateTimePicker1, &QDateTimeEdit::timeChanged, this, [this](QTime t) {
        if (updating_ || (!edited_ && t == shownTime_)) return;
        edited_ = true;
        ShowNewTime();
    });
    connect(ui_->BitBtn1, &QPushButton::clicked, this, &TFormTimeSetup::accept);
    connect(ui_->BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

TFormTimeSetup::~TFormTimeSetup() = default;

TDateTime TFormTimeSetup::EditorTime() const {
    return fromQt(QDateTime(date_, ui_->DateTimePicker1->time()));
}

QString TFormTimeSetup::MessageText() const { return ui_->Label1->text(); }

void TFormTimeSetup::PutEditor(TDateTime t) {
    const QDateTime q = toQt(t);
    date_ = q.date();
    shownTime_ = q.time();
    updating_ = true;
    ui_->DateTimePicker1->setTime(shownTime_);
    updating_ = false;
}

void TFormTimeSetup::showEvent(QShowEvent* event) {
    // Filled once per opening: restored from the task bar, the dialog keeps what was chosen.
    if (!event->spontaneous() || !open_) {
        open_ = true;
        edited_ = false;
        const TDateTime now = Now();
        updating_ = true;
        ui_->MonthCalendar1->setSelectedDate(toQt(now).date());
        updating_ = false;
        PutEditor(now);
        ui_->Label1->setText(QStr(RStr::TimeSetupPrompt));
    }
    Tick();
    timer_->start();
    QDialog::showEvent(event);
}

void TFormTimeSetup::hideEvent(QHideEvent* event) {
    timer_->stop();
    if (!event->spontaneous()) open_ = false;  // closed, not minimised
    QDialog::hideEvent(event);
}

void TFormTimeSetup::Tick() {
    // Until the operator touches it, the editor runs with the clock.
    if (!edited_) PutEditor(Now());
}

void TFormTimeSetup::ShowNewTime() {
    ui_->Label1->setText(QStr(RStr::TimeSetupNewTime) + TimeSetupText(EditorTime()));
}

void TFormTimeSetup::ChooseDate(const QDate& date) {
    updating_ = true;
    if (ui_->MonthCalendar1->selectedDate() != date) ui_->MonthCalendar1->setSelectedDate(date);
    updating_ = false;
    if (date == date_) return;  // the day shown already: nothing changed
    edited_ = true;
    date_ = date;
    ShowNewTime();
}

void TFormTimeSetup::EditTime(TDateTime t) {
    edited_ = true;
    const QDateTime q = toQt(t);
    date_ = q.date();
    updating_ = true;
    ui_->MonthCalendar1->setSelectedDate(date_);
    updating_ = false;
    ui_->DateTimePicker1->setTime(q.time());
    ShowNewTime();
}

void TFormTimeSetup::accept() {
    timer_->stop();
    if (edited_) {
        const TDateTime t = EditorTime();
        const auto offMs = std::llround((t - Now()) * SecondsPerDay * 1000.0);
        const bool nearNow = std::llabs(offMs) <= HourMs;
        if (nearNow || Ask(QStr(RStr::TimeSetupQuestion) + TimeSetupText(t) +
                               QStr(RStr::TimeSetupQuestionEnd),
                           QStr(RStr::TimeSetupAttention))) {
            if (!SetClock(t)) {
                const std::string reason = sys::lastErrorText();
                PostAlert(LoadStr(RStr::TimeSetupFailed) + reason, SevError);
                Report(QStr(RStr::TimeSetupFailed) + QString::fromStdString(reason));
            }
        }
    }
    QDialog::accept();
}

}  // namespace kv
