#pragma once
// The sound card: one playback stream of 16-bit mono samples through ALSA's "default" device
// (which also reaches PulseAudio and PipeWire). Writes never block, so that the thread feeding
// the card can be told to stop; a card that is gone makes every later write fail. One thread
// at a time uses a stream.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kv::sys {

class SoundOutput {
public:
    /// Opens the device for playback at the given rate, mono, signed 16-bit. Null when it
    /// cannot be opened; the reason then goes into error.
    static std::unique_ptr<SoundOutput> open(const std::string& device, unsigned rate,
                                             std::string* error = nullptr);
    ~SoundOutput();
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    /// Queues as many of the samples as the card has room for now, without waiting. An
    /// underrun is recovered from first. The number taken (0 when the card is full), or -1
    /// when the card refused them; Lost() then tells whether it is gone for good.
    long writeSome(const std::int16_t* samples, std::size_t count);
    /// Waits up to timeout for room; true when there is room, or when the card failed (the
    /// next write tells).
    bool waitForRoom(std::chrono::milliseconds timeout);
    /// Samples written and not yet heard; 0 when the stream is idle or broken.
    std::size_t delay();
    /// Stops at once and throws away what is queued; the next write starts a new stream.
    void drop();
    /// The device went away (unplugged, server ended): only reopening helps.
    bool Lost() const { return lost_; }
    unsigned rate() const { return rate_; }

private:
    SoundOutput() = default;
    struct Handle;
    std::unique_ptr<Handle> handle_;
    unsigned rate_ = 0;
    bool lost_ = false;
};

}  // namespace kv::sys
