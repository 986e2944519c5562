#pragma once
// Turns a record's coded sound into 16-bit linear samples at 8000 Hz.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace kv {

class TSignalFile;

/// (done, total) in codes; false asks to cancel.
using ProgressCallback = std::function<bool(std::int64_t done, std::int64_t total)>;

/// Where decoded samples go (a WAV file, the Mixer's temporary file). A sink that cannot
/// take them throws.
class PcmSink {
public:
    virtual ~PcmSink() = default;
    virtual void WriteSamples(const std::int16_t* samples, std::size_t count) = 0;
};

/// State of the adaptive G.726 decoder.
struct DecoderState {
    std::int32_t yl;
    std::int16_t yu, dms, dml, ap;
    std::int16_t a[2], pk[2], sr[2], b[6], dq[6];
    std::int16_t td;
};

void InitDecoderState(DecoderState& state);
std::int16_t Decode4Bit(int code, DecoderState& state);
std::int16_t Decode2BitCcitt(int code, DecoderState& state);
std::int16_t Decode2BitOwn(int code, DecoderState& state);
std::int16_t ExpandMuLaw(std::uint8_t code);
/// The 256 values of ExpandMuLaw, indexed by the code.
const std::int16_t* MuLawExpansionTable();

/// The format whose decoder applies to a record of the given compression: for 3 and 6 as
/// the Mixer's value "8x2Behaviour" says (missing or out of range counts as 0).
int DecoderFormat(int compression);

/// Decodes the record's data from its current position into the sink; false when the
/// compression has no decoder (above 6). Format 0 is copied through as PCM. Throws
/// ETextException(CancelledByUser) when progress returns false; the samples written so far
/// stay in the sink.
bool DecodeToStream(TSignalFile& record, PcmSink& output, const ProgressCallback& progress);

}  // namespace kv
