#include "engine/alerts.h"

#include <exception>
#include <mutex>

#include "engine/mainthread.h"
#include "engine/strings.h"
#include "foundation/exceptions.h"

namespace kv {

std::atomic<std::int8_t> AlertMinSeverity{SevDebug};
TThreadAlert* AlertThread = nullptr;

namespace {

// The queue is shared while the thread object lives. A poster holds its own reference, so
// an alert that races the destructor lands in a queue that is freed with it, unshown.
std::mutex publishedMutex;
std::shared_ptr<TAlertMessageQueue> AlertQueue;

std::shared_ptr<TAlertMessageQueue> publishedQueue() {
    std::lock_guard lock(publishedMutex);
    return AlertQueue;
}

void publish(std::shared_ptr<TAlertMessageQueue> queue) {
    std::lock_guard lock(publishedMutex);
    AlertQueue = std::move(queue);
}

}  // namespace

void PostAlert(const std::string& text, std::int8_t severity) {
    if (severity < AlertMinSeverity.load()) return;
    if (auto queue = publishedQueue())
        queue->Put(std::make_unique<TAlertMessage>(TAlertMessage{text, severity}));
}

bool AlertsRunning() {
    return publishedQueue() != nullptr;
}

TThreadAlert::TThreadAlert(AlertSink* sink) : TThread("alerts", ThreadPriority::Idle), sink_(sink) {
    try {
        queue_ = std::make_shared<TAlertMessageQueue>();
    } catch (const std::exception&) {
        throw ERuntimeError(LoadStr(EStr::QueueInitError), SevCritical);
    }
    publish(queue_);
    if (sink_) sink_->AlertsStarted();
    Start();
}

TThreadAlert::~TThreadAlert() {
    if (!Finished()) {
        Stop();
        WaitFor();
    }
    if (publishedQueue() == queue_) publish(nullptr);
    while (queue_->TryTake()) {
    }
}

void TThreadAlert::Stop() {
    Terminate();
}

void TThreadAlert::OnTerminate() {
    queue_->Put(nullptr);
}

void TThreadAlert::Execute() {
    while (!Terminated()) {
        auto entry = queue_->Take(Infinite);
        if (Terminated()) return;         // the entry taken, if any, goes with it
        if (!entry || !*entry) continue;  // the wake-up entry of Stop
        const TAlertMessage& alert = **entry;
        try {
            mainthread::Synchronize([&] {
                if (sink_ && !sink_->Closing()) sink_->OnAlert(alert.Text, alert.Severity);
            });
        } catch (...) {
            // A sink that failed on one alert still gets the next.
        }
    }
}

}  // namespace kv
