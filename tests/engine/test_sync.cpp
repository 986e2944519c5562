#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/mainthread.h"
#include "engine/sync.h"
#include "engine/thread.h"
#include "pump.h"

using namespace std::chrono_literals;

namespace kv {
namespace {

TEST(WaitAny, EarliestReadyObjectWinsAndIsTakenByItsKind) {
    Semaphore sem;
    Event manual(Event::Reset::Manual), automatic(Event::Reset::Automatic);

    sem.Release(2);
    manual.Set();
    automatic.Set();
    // All three ready: the list order decides, and each kind gives way as it should.
    EXPECT_EQ(WaitAny({&sem, &manual, &automatic}, 0ms), 0);
    EXPECT_EQ(WaitAny({&sem, &manual, &automatic}, 0ms), 0);
    EXPECT_EQ(WaitAny({&sem, &manual, &automatic}, 0ms), 1);  // semaphore used up
    EXPECT_EQ(WaitAny({&automatic, &manual}, 0ms), 0);
    EXPECT_EQ(WaitAny({&automatic, &manual}, 0ms), 1);  // automatic event was consumed
    EXPECT_TRUE(manual.IsSet());                        // a manual one never is
    manual.ResetEvent();
    EXPECT_FALSE(manual.IsSet());
    EXPECT_EQ(WaitAny({&sem, &manual, &automatic}, 0ms), -1);
}

TEST(WaitAny, TimesOutAfterTheTimeGivenAndWakesOnASetFromAnotherThread) {
    Semaphore sem;
    Event stop;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitAny({&sem, &stop}, 50ms), -1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);

    std::thread setter([&] { stop.Set(); });
    EXPECT_EQ(WaitAny({&sem, &stop}, Infinite), 1);
    setter.join();
}

TEST(WaitAny, ACountTakenByAnotherWaiterIsNotReportedTwice) {
    // More waiters than counts: all wake on each release, only as many as released win.
    Semaphore sem;
    constexpr int waiters = 8, counts = 3;
    std::atomic<int> won{0}, ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < waiters; ++i) {
        threads.emplace_back([&] {
            ++ready;
            if (sem.Take(500ms)) ++won;
        });
    }
    while (ready.load() < waiters) std::this_thread::yield();
    sem.Release(counts);
    for (auto& t : threads) t.join();
    EXPECT_EQ(won.load(), counts);
    EXPECT_FALSE(sem.TryTake());
}

// A worker that asks the main thread for something, as the alert and GUI threads do.
class SynchronizingThread : public TThread {
public:
    SynchronizingThread() : TThread("sync test", ThreadPriority::Lower) {}
    std::atomic<int> ran{0};
    std::atomic<int> answered{0};
    bool result = true;

protected:
    void Execute() override {
        result = mainthread::Synchronize([this] {
            EXPECT_TRUE(mainthread::IsMainThread());
            ++ran;
        });
        ++answered;
    }
};

TEST(MainThread, WaitForOnTheMainThreadReleasesAWorkerBlockedInSynchronize) {
    SynchronizingThread worker;
    worker.Start();
    ASSERT_TRUE(worker.WaitFor(10s));
    EXPECT_TRUE(worker.result);
    EXPECT_EQ(worker.ran.load(), 1);
}

TEST(MainThread, ShutdownReleasesAWaitingWorkerWithoutRunningItsTask) {
    SynchronizingThread worker;
    worker.Start();
    pollfd queued{mainthread::Descriptor(), POLLIN, 0};
    ASSERT_EQ(::poll(&queued, 1, 10000), 1);  // the worker is now blocked in Synchronize
    mainthread::Shutdown();
    const bool ended = worker.WaitFor(10s);
    mainthread::Reopen();
    ASSERT_TRUE(ended);
    EXPECT_FALSE(worker.result);
    EXPECT_EQ(worker.ran.load(), 0);
}

TEST(MainThread, AFailureOfTheTaskReachesTheWorker) {
    std::atomic<bool> caught{false};
    std::thread worker([&] {
        try {
            mainthread::Synchronize([] { throw std::runtime_error("window gone"); });
        } catch (const std::runtime_error&) {
            caught = true;
        }
    });
    EXPECT_TRUE(test::pumpUntil([&] { return caught.load(); }));
    worker.join();
}

}  // namespace
}  // namespace kv
