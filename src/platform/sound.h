#pragma once
// The sound card: one playback stream of 16-bit mono samples through ALSA's "default" device
// (which also reaches PulseAudio and PipeWire). A write blocks until the card has room; a card
// that is gone makes every later call fail instead of hanging.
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

    /// Queues all count samples, waiting for room. An underrun is recovered from and the
    /// samples still go out. False when the device refused them (lost, or broken); the
    /// samples are then not queued and Lost() tells whether the device is gone for good.
    bool write(const std::int16_t* samples, std::size_t count);
    /// Samples written and not yet heard; 0 when the stream is idle or broken.
    std::size_t delay();
    /// Stops at once and throws away what is queued; the next write starts a new stream.
    void drop();
    /// Lets what is queued play out, then stops.
    void drain();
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
