#pragma once
// The writer threads, one per storage device, and the completion thread. A device thread
// takes the packets of every source in turn, so that a slow removable drive never holds up
// the hard disk; the completion thread sets attributes and times of a finished record and
// queues the deferred copies.
#include <array>
#include <atomic>
#include <memory>

#include "engine/options.h"
#include "engine/queue.h"
#include "engine/sync.h"
#include "engine/thread.h"
#include "engine/writer.h"

namespace kv {

/// Set once at shutdown: the writer, completion, copy and clock threads end on it.
extern Event* StopEvent;

extern std::array<Semaphore, DeviceCount>* DeviceSemaphores;
extern std::array<std::array<std::atomic<int>, DeviceCount>, MaxChannels> PendingPackets;
/// Set by the writer threads when files were written; the record list's refresh clears it.
extern std::atomic<bool> NewFilesWritten;

class TThreadWriteDevice : public TThread {
public:
    explicit TThreadWriteDevice(int device);

protected:
    void Execute() override;

private:
    /// Takes one source's pending packets, merging data, up to an open or close.
    void ServeOneSource();
    const int DeviceIndex;
    int Cursor = 0;
};

class TThreadWriteComplete : public TThread {
public:
    TThreadWriteComplete();
    void Put(std::shared_ptr<TFileCompleteInfo> info);
    /// Ends the thread after what is queued has been completed.
    void Finish();

protected:
    void Execute() override;
    void OnTerminate() override;

private:
    void CompleteRecord(TFileCompleteInfo& info);
    TQueue<std::shared_ptr<TFileCompleteInfo>> Queue;
    std::atomic<bool> Finishing{false};
};

extern TThreadWriteComplete* CompletionThread;

class TWriteSubsystem {
public:
    /// Creates the semaphores and starts the threads. StopEvent must exist.
    TWriteSubsystem();
    /// Waits for the device threads (StopEvent must be set by now, or Drain called), then
    /// lets the completion thread finish what is queued.
    ~TWriteSubsystem();
    TWriteSubsystem(const TWriteSubsystem&) = delete;
    TWriteSubsystem& operator=(const TWriteSubsystem&) = delete;

    /// Waits until every announced packet was written and every finished record completed.
    /// The sources must not produce meanwhile (shutdown and re-open flush them first).
    void Drain();

private:
    std::array<Semaphore, DeviceCount> Semaphores;
    std::array<std::unique_ptr<TThreadWriteDevice>, DeviceCount> Devices;
    std::unique_ptr<TThreadWriteComplete> Completion;
};

extern TWriteSubsystem* WriteSubsystem;

}  // namespace kv
