#include "engine/writework.h"

#include <condition_variable>
#include <mutex>

namespace kv::writework {

namespace {
std::mutex mutex;
std::condition_variable idle;
std::int64_t outstanding = 0;
}  // namespace

void Started(std::int64_t n) {
    std::lock_guard lock(mutex);
    outstanding += n;
}

void Done(std::int64_t n) {
    std::lock_guard lock(mutex);
    outstanding -= n;
    if (outstanding <= 0) idle.notify_all();
}

bool WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    auto ready = [] { return outstanding <= 0; };
    if (timeout.count() < 0) {
        idle.wait(lock, ready);
        return true;
    }
    return idle.wait_for(lock, timeout, ready);
}

std::int64_t Outstanding() {
    std::lock_guard lock(mutex);
    return outstanding;
}

}  // namespace kv::writework
