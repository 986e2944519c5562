#include "engine/writework.h"

#include <array>
#include <condition_variable>
#include <mutex>

namespace kv::writework {

namespace {
std::mutex mutex;
// Never destroyed: a writer thread left behind on a drive that does not answer may report its
// work done while the program is ending, after the static objects are gone.
std::condition_variable& idle = *new std::condition_variable;
std::array<std::int64_t, LaneCount> outstanding{};

int Lane(int lane) { return lane >= 0 && lane < LaneCount ? lane : CompletionLane; }

// Work taken from one lane may be reported done on another (a test that empties a writer's
// queue itself): what counts is the sum over the lanes waited for.
std::int64_t Sum(std::uint32_t lanes) {
    std::int64_t sum = 0;
    for (int i = 0; i < LaneCount; ++i) {
        if (lanes & (1u << i)) sum += outstanding[static_cast<std::size_t>(i)];
    }
    return sum;
}
}  // namespace

void Started(std::int64_t n, int lane) {
    std::lock_guard lock(mutex);
    outstanding[static_cast<std::size_t>(Lane(lane))] += n;
}

void Done(std::int64_t n, int lane) {
    std::lock_guard lock(mutex);
    outstanding[static_cast<std::size_t>(Lane(lane))] -= n;
    idle.notify_all();
}

bool WaitIdle(std::chrono::milliseconds timeout, std::uint32_t lanes) {
    std::unique_lock lock(mutex);
    auto ready = [&] { return Sum(lanes) <= 0; };
    if (timeout.count() < 0) {
        idle.wait(lock, ready);
        return true;
    }
    return idle.wait_for(lock, timeout, ready);
}

std::int64_t Outstanding() {
    std::lock_guard lock(mutex);
    return Sum(AllLanes);
}

std::int64_t Outstanding(int lane) {
    std::lock_guard lock(mutex);
    return outstanding[static_cast<std::size_t>(Lane(lane))];
}

}  // namespace kv::writework
