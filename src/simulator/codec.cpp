#include "simulator/codec.h"

#include <spandsp.h>

namespace kv::sim {

struct ChannelCodec::State {
    g726_state_t* encoder = nullptr;
    g726_state_t* decoder = nullptr;
    ~State() {
        if (encoder) g726_free(encoder);
        if (decoder) g726_free(decoder);
    }
};

ChannelCodec::ChannelCodec(int compression)
    : compression_(compression), bits_(compression == 5 ? 8 : compression == 4 ? 4 : 2),
      state_(std::make_unique<State>()) {
    if (bits_ != 8) {
        const int rate = bits_ == 4 ? 32000 : 16000;
        state_->encoder = g726_init(nullptr, rate, G726_ENCODING_LINEAR, G726_PACKING_RIGHT);
        state_->decoder = g726_init(nullptr, rate, G726_ENCODING_LINEAR, G726_PACKING_RIGHT);
    }
}

ChannelCodec::~ChannelCodec() = default;

void ChannelCodec::encode(const std::int16_t* pcm, std::size_t samples,
                          std::vector<std::uint8_t>& out) {
    const std::size_t at = out.size();
    if (bits_ == 8) {
        out.resize(at + samples);
        for (std::size_t i = 0; i < samples; ++i) out[at + i] = linear_to_ulaw(pcm[i]);
        return;
    }
    out.resize(at + samples * static_cast<std::size_t>(bits_) / 8);
    g726_encode(state_->encoder, out.data() + at, pcm, static_cast<int>(samples));
}

void ChannelCodec::decode(const std::uint8_t* bytes, std::size_t count,
                          std::vector<std::int16_t>& out) {
    const std::size_t at = out.size();
    out.resize(at + count * static_cast<std::size_t>(samplesPerByte()));
    if (bits_ == 8) {
        for (std::size_t i = 0; i < count; ++i) out[at + i] = ulaw_to_linear(bytes[i]);
        return;
    }
    g726_decode(state_->decoder, out.data() + at, bytes, static_cast<int>(count));
}

}  // namespace kv::sim
