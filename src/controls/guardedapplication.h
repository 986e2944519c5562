#pragma once
// The application object of the Recorder and the Mixer. An exception that escapes an event
// handler does not end the program: it is logged, the operator is shown its text, and the
// event loop goes on with the next event.
#include <QApplication>
#include <functional>
#include <string>

namespace kv {

class TGuardedApplication : public QApplication {
public:
    /// Where a caught exception's text goes: the program's log and what the operator sees.
    /// By default the text is written to standard error and shown in a message box.
    using Report = std::function<void(const std::string& text)>;

    TGuardedApplication(int& argc, char** argv);

    /// Replaces how a caught exception is told; an empty one restores the default.
    void SetReport(Report report);
    /// The default's log: one line on standard error, which the session's journal keeps.
    static void LogError(const std::string& text);
    /// Exceptions caught since the start.
    int CaughtCount() const { return Caught; }

    bool notify(QObject* receiver, QEvent* event) override;

private:
    void Tell(const std::string& text);
    Report Reporter;
    int Caught = 0;
    bool Telling = false;  // a report is being shown: one more is only logged
};

}  // namespace kv
