#pragma once
// The board's coder for one channel: 8 kHz samples to the bytes of a compression and back,
// with the state the adaptive formats carry from one byte to the next.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kv::sim {

class ChannelCodec {
public:
    /// compression: 4 (32 kbit/s adaptive), 5 (mu-law) or 6 (16 kbit/s adaptive).
    explicit ChannelCodec(int compression);
    ~ChannelCodec();
    ChannelCodec(const ChannelCodec&) = delete;
    ChannelCodec& operator=(const ChannelCodec&) = delete;

    int compression() const { return compression_; }
    int bitsPerSample() const { return bits_; }
    /// Samples that one byte holds.
    int samplesPerByte() const { return 8 / bits_; }

    /// Codes samples (a multiple of samplesPerByte) and appends the bytes.
    void encode(const std::int16_t* pcm, std::size_t samples, std::vector<std::uint8_t>& out);
    /// Decodes bytes and appends their samples.
    void decode(const std::uint8_t* bytes, std::size_t count, std::vector<std::int16_t>& out);

private:
    struct State;
    int compression_;
    int bits_;
    std::unique_ptr<State> state_;
};

}  // namespace kv::sim
