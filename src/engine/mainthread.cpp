#include "engine/mainthread.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "engine/sync.h"

namespace kv::mainthread {

namespace {

// One task handed over by a worker; it lives on the worker's stack until it is answered.
struct Task {
    const std::function<void()>* work = nullptr;
    enum class State { Waiting, Ran, Released } state = State::Waiting;
    std::exception_ptr failure;
};

struct Queue {
    std::mutex mutex;
    std::condition_variable answered;
    std::deque<Task*> tasks;
    bool shutDown = false;
    Event pending{Event::Reset::Manual};  // set while tasks wait
};

Queue& queue() {
    static Queue q;
    return q;
}

// Static initialisation runs on the program's first thread.
std::atomic<std::thread::id> mainId{std::this_thread::get_id()};

}  // namespace

void Adopt() {
    mainId.store(std::this_thread::get_id());
}

bool IsMainThread() {
    return mainId.load() == std::this_thread::get_id();
}

bool Synchronize(const std::function<void()>& task) {
    if (IsMainThread()) {
        task();
        return true;
    }
    auto& q = queue();
    Task entry;
    entry.work = &task;
    std::unique_lock lock(q.mutex);
    if (q.shutDown) return false;
    q.tasks.push_back(&entry);
    q.pending.Set();
    q.answered.wait(lock, [&] { return entry.state != Task::State::Waiting; });
    lock.unlock();
    // The worker learns of a failure as though it had run the task itself.
    if (entry.failure) std::rethrow_exception(entry.failure);
    return entry.state == Task::State::Ran;
}

int RunPending() {
    auto& q = queue();
    std::deque<Task*> batch;
    {
        std::lock_guard lock(q.mutex);
        batch.swap(q.tasks);
        q.pending.ResetEvent();
    }
    // Only this batch: a worker that posts again at once must not keep the main thread here.
    for (Task* entry : batch) {
        std::exception_ptr failure;
        try {
            (*entry->work)();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(q.mutex);
        entry->failure = failure;
        entry->state = Task::State::Ran;
        q.answered.notify_all();
    }
    return static_cast<int>(batch.size());
}

int Descriptor() {
    return queue().pending.descriptor();
}

void Shutdown() {
    auto& q = queue();
    std::lock_guard lock(q.mutex);
    q.shutDown = true;
    for (Task* entry : q.tasks) entry->state = Task::State::Released;
    q.tasks.clear();
    q.pending.ResetEvent();
    q.answered.notify_all();
}

void Reopen() {
    std::lock_guard lock(queue().mutex);
    queue().shutDown = false;
}

}  // namespace kv::mainthread
