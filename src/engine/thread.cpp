#include "engine/thread.h"

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <exception>

#include "engine/mainthread.h"
#include "foundation/report.h"

namespace kv {

namespace {

thread_local const TThread* runningHere = nullptr;

// Lowering a thread's priority needs no privilege: its nice value goes up. Raising it does,
// so a time-critical thread asks for real-time scheduling and stays normal when refused.
void applyPriority(ThreadPriority priority) {
    int nice = 0;
    switch (priority) {
        case ThreadPriority::Idle:
            nice = 19;
            break;
        case ThreadPriority::Lowest:
            nice = 10;
            break;
        case ThreadPriority::Lower:
            nice = 5;
            break;
        case ThreadPriority::Normal:
            return;
        case ThreadPriority::TimeCritical: {
            // Above every normal thread, yet below the kernel's own real-time helpers.
            sched_param param{};
            param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
            pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
            return;
        }
    }
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
}

}  // namespace

TThread::TThread(std::string name, ThreadPriority priority)
    : name_(std::move(name)), priority_(priority) {}

TThread::~TThread() {
    if (!thread_.joinable()) return;
    assert((terminated_.load() || finished_.load()) &&
           "a thread must be terminated and waited for before it goes");
    terminated_.store(true);
    Join();
}

void TThread::Start() {
    if (started_.exchange(true)) return;
    thread_ = std::thread([this] { Run(); });
}

void TThread::Run() {
    runningHere = this;
    applyPriority(priority_);
    // The kernel keeps 15 characters of a thread's name.
    pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
    try {
        Execute();
    } catch (const std::exception& e) {
        report(name_ + ": " + e.what(), 5);
    } catch (...) {
        report(name_ + ": unknown exception", 5);
    }
    finished_.store(true);
    ended_.Set();
}

void TThread::Terminate() {
    terminated_.store(true);
    OnTerminate();
}

void TThread::Join() {
    std::lock_guard lock(joinMutex_);
    if (thread_.joinable()) thread_.join();
}

void TThread::Detach() {
    std::lock_guard lock(joinMutex_);
    if (thread_.joinable()) thread_.detach();
}

bool TThread::WaitFor(std::chrono::milliseconds timeout) {
    if (!started_.load()) return true;
    if (runningHere == this) return false;  // it would wait for itself

    if (!mainthread::IsMainThread()) {
        if (!ended_.Wait(timeout)) return false;
        Join();
        return true;
    }

    // The main thread: the thread may be blocked in Synchronize, waiting for us.
    using Clock = std::chrono::steady_clock;
    const bool forever = timeout.count() < 0;
    const auto deadline = Clock::now() + (forever ? Clock::duration::zero() : timeout);
    pollfd fds[2] = {{ended_.descriptor(), POLLIN, 0}, {mainthread::Descriptor(), POLLIN, 0}};
    for (;;) {
        mainthread::RunPending();
        if (ended_.IsSet()) break;
        int wait = -1;
        if (!forever) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            wait = static_cast<int>(left.count());
        }
        if (::poll(fds, 2, wait) < 0 && errno != EINTR) return false;
    }
    Join();
    return true;
}

}  // namespace kv
