#pragma once
// The window toolkit's events, and with them the main thread's work, run by the test until
// a condition holds or the deadline passes.
#include <QApplication>

#include <chrono>
#include <functional>

#include "engine/pump.h"

namespace kv::test {

inline bool pumpEventsUntil(const std::function<bool()>& done,
                            std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    return pumpUntil(
        [&] {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            return done();
        },
        deadline);
}

}  // namespace kv::test
