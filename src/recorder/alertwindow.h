#pragma once
// The Recorder's message window. Every alert reaches it on the main thread: those at or
// above ShowLevel go into its list (time stamp coloured by severity, picture in front),
// those at or above LogLevel into the program log. An error or worse starts a reminder
// that beeps until the operator looks at the window. Its settings live in the key "Alert".
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/alerts.h"
#include "engine/programlog.h"
#include "foundation/exceptions.h"

class QTimer;
class QTextEdit;
class QToolButton;

namespace Ui {
class TFormAlert;
}

namespace kv {

class TFormAlertOptions;

class TFormAlert : public QWidget, public AlertSink {
    Q_OBJECT
public:
    static constexpr int HelpContext = 130;
    static constexpr int MaxLines = 101;
    static constexpr int ReminderMs = 10000;

    /// Reads the settings, opens the log and writes its start banner. Until the settings are
    /// read AlertMinSeverity is 1; then it is the smaller of the two levels.
    explicit TFormAlert(QWidget* parent = nullptr);
    /// Writes the log's end banner, saves the settings and closes the log.
    ~TFormAlert() override;

    void OnAlert(const std::string& text, std::int8_t severity) override;
    bool Closing() const override { return closing_; }
    /// Posts what the log could not report while the window was made (its file refused or
    /// not opened).
    void AlertsStarted() override;
    /// A severity outside 1..6 throws EInvalidValue, after the line was begun.
    void AddAlertLine(const std::string& text, std::int8_t severity);
    void ShowRecorderException(const ERecorderException& e);

    void LoadAlertSettings();
    void SaveAlertSettings();
    /// Puts the settings into the dialog, shows it modally and takes them back on OK. The
    /// log's file, its switch and its emptying at start change only for a user with the
    /// settings right.
    void EditOptions(TFormAlertOptions& dialog);

    bool OnTop() const;
    bool PopUp() const;
    bool Bell() const;
    bool ReminderActive() const;
    /// Milliseconds until the reminder beeps next; -1 while it is off.
    int ReminderRemainingMs() const;
    QTextEdit* Messages() const;

    // Levels are held as bytes: whatever the registry says, without bounds.
    std::uint8_t ShowLevel = 1;
    std::uint8_t LogLevel = 1;
    TProgramLog Log;  // its file name, switches and ReopenLog are the window's settings
    std::string DefaultLogFileName;
    /// One warning beep; tests count them.
    std::function<void()> Beep;

public slots:
    void Timer1Timer();

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ApplyOnTop();
    void PopUpWindow();
    void SetMinSeverity();
    void AppendLine(const QString& text);
    void SpeedButtonOnTopClick();
    void SpeedButtonOptionsClick();
    void SpeedButtonHelpClick();

    std::unique_ptr<Ui::TFormAlert> ui;
    QTimer* Timer1 = nullptr;
    std::unique_ptr<TFormAlertOptions> ownOptions_;
    bool closing_ = false;
    bool showing_ = false;
};

extern TFormAlert* FormAlert;

}  // namespace kv
