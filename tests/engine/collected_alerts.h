#pragma once
// An alert sink that keeps every alert that reaches it, for tests that read what a part of
// the station told the operator.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/alerts.h"
#include "pump.h"

namespace kv::test {

using Alerts = std::vector<std::pair<std::string, int>>;

struct CollectedAlerts : AlertSink {
    Alerts alerts;  // the main thread's

    void OnAlert(const std::string& text, std::int8_t severity) override {
        alerts.emplace_back(text, severity);
    }

    /// Every alert posted so far, in order, and forgets them; the main thread's work runs
    /// meanwhile. A marker posted last shows that all of them have arrived (severity 1, so
    /// AlertMinSeverity must let it through).
    Alerts take() {
        static const std::string end = "-- end --";
        PostAlert(end, 1);
        EXPECT_TRUE(pumpUntil([&] { return !alerts.empty() && alerts.back().first == end; }));
        Alerts taken = std::exchange(alerts, {});
        if (!taken.empty() && taken.back().first == end) taken.pop_back();
        return taken;
    }
};

}  // namespace kv::test
