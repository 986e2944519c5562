#pragma once
// The Mixer's voice through the sound card. The main thread converts each mixed block into
// one of four buffers and queues it; the thread hands the buffers to the card and counts
// those the listener has heard, so that the mixing knows when there is room and how far
// behind it the listener is. A block the card refuses is not counted, and a card that went
// away refuses every later block, so playback stops instead of waiting for it.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "mixer/core/constants.h"

namespace kv::sys {
class SoundOutput;
}

namespace kv::mixer {

/// v = mix / divisor toward zero, clipped to 16 bits; divisor at least 1.
void ConvertBlock(const TMixBlock& mix, std::int64_t divisor, TSampleBlock& out);

class TThreadWavePlayback {
public:
    static constexpr int BufferCount = 4;

    /// Opens the sound device for 8000 Hz mono 16-bit and starts the thread. Throws
    /// ETextException with string 14801 when the device cannot be opened.
    explicit TThreadWavePlayback(const std::string& device = "default");
    /// Drops what is queued, ends the thread and closes the device.
    ~TThreadWavePlayback();
    TThreadWavePlayback(const TThreadWavePlayback&) = delete;
    TThreadWavePlayback& operator=(const TThreadWavePlayback&) = delete;

    /// Converts and queues one block; call only after HasRoom. False when the card refused
    /// it (it is then not queued) or is gone.
    bool WriteBlock(const TMixBlock& mix, std::int64_t divisor);
    bool HasRoom() const { return Queued.load() < BufferCount; }
    /// Blocks queued and not yet heard, 0 to 4.
    int QueuedCount() const { return Queued.load(); }
    /// Stops the sound at once and forgets what is queued; the queued count is 0 at once. The
    /// thread then closes the device's stream and opens a fresh one (a device that was lost
    /// is tried again too), so the next block is the first of a new stream.
    void Reset();
    /// The card went away; blocks are refused until a Reset opens it again.
    bool Lost() const { return DeviceLost.load(); }

private:
    /// The thread: hands waiting blocks to the card and counts what was heard.
    void Execute();
    void CountHeard();

    std::string DeviceName;
    std::mutex Lock;  // Device, the buffers, the counts below and the reset request
    std::unique_ptr<sys::SoundOutput> Device;
    std::array<TSampleBlock, BufferCount> Buffers{};
    std::uint64_t SentCount = 0;     // blocks queued by WriteBlock since the last reset
    std::uint64_t WrittenCount = 0;  // of them, handed to the card whole
    std::uint64_t DoneCount = 0;    // of them, heard
    std::size_t PartWritten = 0;     // samples of block WrittenCount the card has taken
    std::uint64_t FramesWritten = 0;
    std::chrono::steady_clock::time_point LastProgress;  // a sample taken or heard
    bool ResetRequested = false;
    bool Terminated = false;
    std::condition_variable DoneEvent;  // a block waits, a reset, or the end
    std::atomic<int> Queued{0};
    std::atomic<bool> DeviceLost{false};
    std::thread Worker;
};

}  // namespace kv::mixer
