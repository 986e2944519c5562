#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/alerts.h"
#include "engine/mainthread.h"
#include "pump.h"

using namespace std::chrono_literals;

namespace kv {
namespace {

struct RecordingSink : AlertSink {
    std::vector<std::pair<std::string, int>> alerts;  // main thread only
    bool closing = false;
    mutable int closingAsked = 0;

    void OnAlert(const std::string& text, std::int8_t severity) override {
        EXPECT_TRUE(mainthread::IsMainThread());
        alerts.emplace_back(text, severity);
    }
    bool Closing() const override {
        ++closingAsked;
        return closing;
    }
};

class AlertTest : public ::testing::Test {
protected:
    void SetUp() override { AlertMinSeverity = 1; }
    void TearDown() override { AlertMinSeverity = 1; }
    RecordingSink sink;
};

TEST_F(AlertTest, DeliversInOrderOnTheMainThreadAndDropsWhatIsBelowTheThreshold) {
    PostAlert("before the thread", 5);
    TThreadAlert thread(&sink);
    AlertMinSeverity = 3;
    std::thread worker([] {
        for (int i = 0; i < 50; ++i)
            PostAlert("alert " + std::to_string(i), static_cast<std::int8_t>(2 + i % 3));
    });
    worker.join();
    // Severities run 2, 3, 4, 2, 3, 4 ...; the 2s never reach the queue.
    std::vector<std::pair<std::string, int>> expected;
    for (int i = 0; i < 50; ++i) {
        if (i % 3 != 0) expected.emplace_back("alert " + std::to_string(i), 2 + i % 3);
    }
    ASSERT_TRUE(test::pumpUntil([&] { return sink.alerts.size() >= expected.size(); }));
    EXPECT_EQ(sink.alerts, expected);

    thread.Stop();
    ASSERT_TRUE(thread.WaitFor(10s));
}

TEST_F(AlertTest, StopEndsAWaitingThreadAndTheDestructorDropsWhatIsLeft) {
    {
        TThreadAlert thread(&sink);
        thread.Stop();
        ASSERT_TRUE(thread.WaitFor(10s));
        PostAlert("queued after the end", 5);  // the queue lives as long as the object
    }
    PostAlert("after the object", 5);
    mainthread::RunPending();
    EXPECT_TRUE(sink.alerts.empty());
}

TEST_F(AlertTest, AClosingSinkGetsNothing) {
    sink.closing = true;
    TThreadAlert thread(&sink);
    for (int i = 0; i < 3; ++i) PostAlert("while closing", 4);
    ASSERT_TRUE(test::pumpUntil([&] { return sink.closingAsked == 3; }));
    EXPECT_TRUE(sink.alerts.empty());
    thread.Stop();
    ASSERT_TRUE(thread.WaitFor(10s));
}

}  // namespace
}  // namespace kv
