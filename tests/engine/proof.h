#pragma once
// What the long-running proofs of the engine share: the choice between their short form
// (./test) and their long form (scripts/prove), the test of a station at rest, the alerts
// the operator saw, and a deadline that turns a hang into a failure with a reason.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/alerts.h"
#include "engine/gui.h"
#include "engine/sources.h"
#include "engine/threadcopy.h"
#include "engine/writework.h"
#include "support/longform.h"

namespace kv::test {

// Boards faster than real time, but not so fast that a thread slowed by the race detector
// falls behind the board's buffer.
#if defined(__SANITIZE_THREAD__)
constexpr double BoardSpeed = 2;
#else
constexpr double BoardSpeed = 20;
#endif

/// A sweep over N in its short form takes every N up to ShortFormFirst and then every
/// ShortFormEvery-th: all of the first record's operations, and a sample of the rest.
#if defined(__SANITIZE_THREAD__)
constexpr int ShortFormFirst = 2, ShortFormEvery = 100;
#else
constexpr int ShortFormFirst = 8, ShortFormEvery = 8;
#endif

/// No record open, nothing left for the writers or the completion, and no copy queued
/// that could be made now (held ones wait for the operator).
inline bool Settled() {
    for (auto& slot : ChannelSources) {
        if (auto* s = slot.load(); s && s->Recording.load()) return false;
    }
    if (writework::Outstanding() != 0) return false;
    auto* copies = dynamic_cast<TThreadCopy*>(CopyThread.load());
    return copies == nullptr || copies->PendingCount() == copies->HeldTexts().size();
}

inline std::string Unsettled() {
    std::string out = "outstanding " + std::to_string(writework::Outstanding());
    if (auto* copies = dynamic_cast<TThreadCopy*>(CopyThread.load())) {
        out += ", copies " + std::to_string(copies->PendingCount()) + ", held " +
               std::to_string(copies->HeldTexts().size());
    }
    for (std::size_t i = 0; i < ChannelSources.size(); ++i) {
        if (auto* s = ChannelSources[i].load(); s && s->Recording.load())
            out += ", recording " + std::to_string(i);
    }
    return out;
}

/// What the operator was shown (delivered on the main thread): the alerts, and the copies
/// that the copy-queue page lists as not made.
class Operator : public AlertSink, public GuiSink {
public:
    void DeliverMessage(const TGUIMessage& message) override {
        if (message.Type != GuiType::BadCopy || !message.Add) return;
        std::lock_guard lock(mutex_);
        ++held_;
    }
    /// Alerts of at least a severity, and held copies shown.
    std::size_t Told(std::int8_t atLeast) const { return Count(atLeast) + Held(); }
    std::size_t Held() const {
        std::lock_guard lock(mutex_);
        return held_;
    }
    void OnAlert(const std::string& text, std::int8_t severity) override {
        std::lock_guard lock(mutex_);
        seen_.emplace_back(text, severity);
    }
    std::size_t Count(std::int8_t atLeast) const {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& a : seen_) n += a.second >= atLeast;
        return n;
    }
    std::vector<std::pair<std::string, std::int8_t>> Seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::int8_t>> seen_;
    std::size_t held_ = 0;
};

/// Ends the whole program with a reason when a scope takes longer than it may: a hang
/// must fail the proof, not stop it.
class Deadline {
public:
    Deadline(std::chrono::seconds limit, std::string what) : what_(std::move(what)) {
        thread_ = std::thread([this, limit] {
            std::unique_lock lock(mutex_);
            if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
                std::fprintf(stderr, "HANG: %s\n", what_.c_str());
                std::abort();
            }
        });
    }
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_cv_.notify_all();
        thread_.join();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

private:
    std::string what_;
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace kv::test
