#pragma once
// The test's own main loop: runs what worker threads hand to the main thread until a
// condition holds or a generous deadline passes.
#include <poll.h>

#include <chrono>
#include <functional>

#include "engine/mainthread.h"

namespace kv::test {

inline bool pumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        mainthread::RunPending();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        pollfd fd{mainthread::Descriptor(), POLLIN, 0};
        ::poll(&fd, 1, 10);
    }
}

}  // namespace kv::test
