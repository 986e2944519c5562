#pragma once
// The station's threads: each runs Execute until it is terminated, has a best-effort
// priority (no root needed), and is waited for by its owner before it is destroyed.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "engine/sync.h"

namespace kv {

enum class ThreadPriority { Idle, Lowest, Lower, Normal, TimeCritical };

class TThread {
public:
    TThread(std::string name, ThreadPriority priority);
    /// The thread must have ended: call Terminate and WaitFor first. One that was terminated
    /// but not yet waited for is joined here.
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Start();
    /// Sets the terminate flag; subclasses wake their thread in OnTerminate.
    void Terminate();
    bool Terminated() const { return terminated_.load(); }
    bool Finished() const { return finished_.load(); }
    /// Waits for the end; on the main thread it runs waiting Synchronize tasks meanwhile.
    /// False when the time-out passed first. A thread never started counts as ended.
    bool WaitFor(std::chrono::milliseconds timeout = std::chrono::milliseconds(-1));
    const std::string& Name() const { return name_; }
    /// For a thread that did not end in time and is left running on its own: nobody will
    /// wait for it, and the object must then outlive it (it is never destroyed).
    void Detach();

protected:
    virtual void Execute() = 0;
    virtual void OnTerminate() {}

private:
    void Run();
    void Join();
    std::string name_;
    ThreadPriority priority_;
    std::thread thread_;
    std::mutex joinMutex_;  // WaitFor may be called from more than one thread
    Event ended_{Event::Reset::Manual};
    std::atomic<bool> started_{false};
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
};

}  // namespace kv
