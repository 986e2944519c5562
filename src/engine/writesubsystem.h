#pragma once
// The writer threads, one per storage device, and the completion thread. A device thread
// takes the packets of every source in turn, so that a slow removable drive never holds up
// the hard disk; the completion thread sets attributes and times of a finished record and
// queues the deferred copies.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/options.h"
#include "engine/queue.h"
#include "engine/sync.h"
#include "engine/thread.h"
#include "engine/writer.h"
#include "platform/errors.h"

namespace kv {

/// Set once at shutdown: the writer, completion, copy and clock threads end on it.
extern Event* StopEvent;

extern std::array<Semaphore, DeviceCount>* DeviceSemaphores;
extern std::array<std::array<std::atomic<int>, DeviceCount>, MaxChannels> PendingPackets;
/// Per device: a packet's pending count and its count on the device semaphore change
/// together under it, so that a writer never sees the one without the other.
extern std::array<std::mutex, DeviceCount> AnnounceLocks;
/// Per device: its packets are let go rather than queued (a removable drive that stopped
/// answering). Changed under the device's announce lock.
extern std::array<std::atomic<bool>, DeviceCount> LettingGo;

/// A removable drive written at once whose writer has been held this long by one packet is
/// in error: a few seconds of sound, which is also the most a held drive keeps in memory
/// per channel. A slow stick gets through a round of sixteen synced writes well within it.
constexpr std::chrono::seconds MaxWriterLag{5};
/// Set when a writer thread was left behind at the end, held by a drive that does not
/// answer: what it may still touch (the storage devices) must then outlive the subsystem.
extern std::atomic<bool> WritersLeftBehind;
/// Keeps what a thread left behind may still touch for the rest of the run.
void KeepLeftBehind(const void* object);
/// The error a drive so far behind is put in.
constexpr std::uint32_t WriterLagError = sys::Timeout;
/// Set by the writer threads when files were written; the record list's refresh clears it.
extern std::atomic<bool> NewFilesWritten;

class TThreadWriteDevice : public TThread {
public:
    explicit TThreadWriteDevice(int device);
    /// How long the thread has been held by the packet it performs; zero when idle.
    std::chrono::steady_clock::duration HeldFor() const;
    /// The thread did not end in time and was left behind: when its packet returns at last
    /// it touches nothing more and ends.
    std::atomic<bool> Abandoned{false};

protected:
    void Execute() override;

private:
    /// Takes one source's pending packets, merging data, up to an open or close.
    void ServeOneSource();
    const int DeviceIndex;
    int Cursor = 0;
    std::atomic<std::int64_t> BusySince{0};  // steady clock, ticks; 0 when idle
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
    /// The sources must not produce meanwhile (shutdown and re-open flush them first). A
    /// removable drive whose writer stays held is let go (see CheckWriters) and not waited for.
    void Drain();
    /// Puts a removable drive whose writer has been held longer than MaxWriterLag in error
    /// and lets its packets go; returns the devices let go now, one bit each.
    std::uint32_t CheckWriters();
    /// Lets every source's packets for a removable drive go; its records are left to
    /// deferred copies (the drive must be in error by now).
    void LetGo(int device);

private:
    // On the heap, so that a thread left behind can still find them.
    std::unique_ptr<std::array<Semaphore, DeviceCount>> SemaphoresBlock =
        std::make_unique<std::array<Semaphore, DeviceCount>>();
    std::array<Semaphore, DeviceCount>& Semaphores = *SemaphoresBlock;
    bool LeftBehind = false;
    std::mutex CheckLock;
    static constexpr std::chrono::milliseconds DrainStep{250};
    std::array<std::unique_ptr<TThreadWriteDevice>, DeviceCount> Devices;
    std::unique_ptr<TThreadWriteComplete> Completion;
};

extern TWriteSubsystem* WriteSubsystem;

}  // namespace kv
