#pragma once
// Setting the computer's date and time by hand. A wrong clock puts wrong times on records
// and their folders, so a change of more than an hour has to be confirmed, and a clock that
// could not be set is reported to the operator.
#include <QDate>
#include <QDialog>

#include <functional>
#include <memory>

#include "platform/clock.h"

class QTimer;

namespace Ui {
class TFormTimeSetup;
}

namespace kv {

class TFormTimeSetup : public QDialog {
    Q_OBJECT

public:
    static constexpr int HelpContext = 230;  // F1 only: the dialog has no help button

    explicit TFormTimeSetup(QWidget* parent = nullptr);
    ~TFormTimeSetup() override;

    // What the dialog does outside itself; tests replace them.
    /// Sets the clock; false with the last error (TThreadTimeSet::SetClock by default).
    std::function<bool(TDateTime)> SetClock;
    /// A Yes/No question; true for Yes.
    std::function<bool(const QString& text, const QString& caption)> Ask;
    /// Tells the operator that the clock was not set.
    std::function<void(const QString& text)> Report;

    bool Edited() const { return edited_; }
    /// The date and time the editor holds, seconds only.
    TDateTime EditorTime() const;
    QString MessageText() const;

    /// What a click on a day of the calendar does.
    void ChooseDate(const QDate& date);
    /// What the operator's change of the time editor does.
    void EditTime(TDateTime t);

    /// OK: sets the clock when the operator changed something, asking first for a change of
    /// more than an hour; the dialog closes in every case.
    void accept() override;
    /// What each second of the dialog's timer does.
    void Tick();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void ShowNewTime();
    void PutEditor(TDateTime t);

    std::unique_ptr<Ui::TFormTimeSetup> ui_;
    QTimer* timer_ = nullptr;
    QDate date_;  // the editor shows the time only; its date follows the calendar
    QTime shownTime_;  // the time the dialog last put into the editor
    bool edited_ = false;    // the operator changed the date or the time
    bool open_ = false;      // filled for this opening
    bool updating_ = false;  // the dialog itself moves the controls
};

/// The one dialog of the program, created at start.
extern TFormTimeSetup* FormTimeSetup;

/// How the dialog shows a time: long date, blank, long time.
QString TimeSetupText(TDateTime t);

}  // namespace kv
