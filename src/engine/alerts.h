#pragma once
// Any thread reports an event to the operator with PostAlert. Alerts are queued and handed,
// in order and on the main thread, to the program's alert sink (the alert window), which
// shows them and writes the program log. Worker threads never touch a window themselves.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/queue.h"
#include "engine/thread.h"

namespace kv {

struct TAlertMessage {
    std::string Text;
    std::int8_t Severity;
};

using TAlertMessageQueue = TQueue<TAlertMessage>;

/// The lowest severity PostAlert queues; the shutdown sets 15 so that nothing more comes.
extern std::atomic<std::int8_t> AlertMinSeverity;

/// Queues an alert when the alert thread exists and severity >= AlertMinSeverity; drops it
/// otherwise. Any thread; never waits for the main thread.
void PostAlert(const std::string& text, std::int8_t severity);
/// True while an alert thread takes alerts: what is posted now is not dropped for want of it.
bool AlertsRunning();

/// What the alert thread delivers to. Both run on the main thread.
class AlertSink {
public:
    virtual ~AlertSink() = default;
    virtual void OnAlert(const std::string& text, std::int8_t severity) = 0;
    /// True while the sink is being closed: alerts are then dropped.
    virtual bool Closing() const { return false; }
    /// Called by the alert thread's constructor, on the thread that makes it, once alerts
    /// are taken: the sink posts what it had to keep back until then.
    virtual void AlertsStarted() {}
};

class TThreadAlert : public TThread {
public:
    /// Creates the queue and publishes it; PostAlert works from now on. Throws ERuntimeError
    /// (severity 5) when the queue cannot be made.
    explicit TThreadAlert(AlertSink* sink);
    /// Deletes what is still queued, unshown, and withdraws the queue. A thread still
    /// running is stopped and waited for first.
    ~TThreadAlert() override;
    /// Terminates and wakes the thread.
    void Stop();

protected:
    void Execute() override;
    void OnTerminate() override;

private:
    AlertSink* sink_;
    std::shared_ptr<TAlertMessageQueue> queue_;
};

extern TThreadAlert* AlertThread;

}  // namespace kv
