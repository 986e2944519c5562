#pragma once
// An alert sink that keeps every alert that reaches it, for tests that read what a part of
// the station told the operator, and a fixture that hands it the alerts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/alerts.h"
#include "engine/strings.h"
#include "pump.h"
#include "support/fixture.h"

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

/// A station with the engine's texts whose alerts, of every severity, reach sink_. The alert
/// thread ends after whatever the test's own fixture took down.
class AlertingTest : public StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        installEngineStrings();
        AlertMinSeverity = 1;
        alertThread_ = std::make_unique<TThreadAlert>(&sink_);
    }
    void TearDown() override {
        alertThread_.reset();
        StationTest::TearDown();
    }

    CollectedAlerts sink_;
    std::unique_ptr<TThreadAlert> alertThread_;
};

}  // namespace kv::test
