#pragma once
// The station's queues: a list under a lock plus a semaphore that counts its entries. A
// null entry wakes the reader (which then looks at its terminate flag). The queue owns what
// it holds.
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/sync.h"

namespace kv {

template <typename T>
class TQueue {
public:
    void Put(std::unique_ptr<T> item) {
        {
            std::lock_guard lock(mutex_);
            items_.push_back(std::move(item));
        }
        count_.Release();
    }

    /// Waits up to timeout (and, when given, ends early when stop is set: then nothing is
    /// taken). nullopt when nothing was taken; an engaged null pointer is a wake-up entry.
    std::optional<std::unique_ptr<T>> Take(std::chrono::milliseconds timeout,
                                           Event* stop = nullptr) {
        const int which = stop ? WaitAny({&count_, stop}, timeout) : WaitAny({&count_}, timeout);
        if (which != 0) return std::nullopt;
        return Pop();
    }

    /// Takes the head without waiting (the count is taken too); nullopt when empty.
    std::optional<std::unique_ptr<T>> TryTake() {
        if (!count_.TryTake()) return std::nullopt;
        return Pop();
    }

    std::size_t Size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

    Semaphore& Count() { return count_; }

private:
    std::optional<std::unique_ptr<T>> Pop() {
        std::lock_guard lock(mutex_);
        if (items_.empty()) return std::nullopt;
        auto item = std::move(items_.front());
        items_.pop_front();
        return item;
    }

    mutable std::mutex mutex_;
    std::deque<std::unique_ptr<T>> items_;
    Semaphore count_;
};

}  // namespace kv
