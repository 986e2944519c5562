// Decoding a whole record: the decoder chosen by its compression, codes read in blocks,
// samples written in blocks, progress reported at a fixed cadence.
#include "foundation/decoder.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "foundation/decoder_g726.h"
#include "foundation/exceptions.h"
#include "foundation/signalfile.h"
#include "platform/registry.h"

namespace kv {
namespace {

constexpr std::size_t ReadBlock = 64 * 1024;

// Progress comes before code 1024 and then every 1025 codes: never at 0, never at the end.
constexpr std::int64_t FirstProgress = 1024;
constexpr std::int64_t ProgressInterval = 1025;

// The record's bytes in blocks of whole codes. Past the end the last byte repeats: the code
// count is taken once at the start and bounds the decoding, not the file.
class CodeReader {
public:
    CodeReader(TSignalFile& record, std::size_t granule)
        : record_(record), granule_(granule), buffer_(ReadBlock) {}

    std::span<const std::uint8_t> Next() {
        std::size_t filled = 0;
        while (!ended_ && (filled == 0 || filled % granule_ != 0)) {
            const auto n = record_.Read(buffer_.data() + filled, buffer_.size() - filled);
            if (n <= 0)
                ended_ = true;
            else
                filled += static_cast<std::size_t>(n);
        }
        if (filled != 0) last_ = buffer_[filled - 1];
        if (ended_) {
            // A partial code at the end is completed with copies of the last byte, and an
            // exhausted file yields a block of them.
            const std::size_t size =
                filled == 0 ? buffer_.size() : (filled + granule_ - 1) / granule_ * granule_;
            std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(filled),
                      buffer_.begin() + static_cast<std::ptrdiff_t>(size), last_);
            filled = size;
        }
        return {buffer_.data(), filled};
    }

private:
    TSignalFile& record_;
    std::size_t granule_;
    std::vector<std::uint8_t> buffer_;
    std::uint8_t last_ = 0;
    bool ended_ = false;
};

struct Layout {
    std::size_t bits;  // per code
    bool doubled;      // 4 kHz formats: a sample between each two
};

// Decode(data, first, count, out) turns codes first ... first + count - 1 of a block into
// count samples.
template <class Decode>
void Run(TSignalFile& record, PcmSink& output, const ProgressCallback& progress, Layout layout,
         std::int64_t total, Decode decode) {
    CodeReader input(record, layout.bits > 8 ? layout.bits / 8 : 1);
    const std::size_t maxCodes = ReadBlock * 8 / layout.bits;
    std::vector<std::int16_t> out(layout.doubled ? 2 * maxCodes : maxCodes);
    std::int64_t done = 0;
    std::int64_t nextProgress = FirstProgress;
    int prev = 0;

    while (done < total) {
        const auto block = input.Next();
        const std::size_t blockCodes = block.size() * 8 / layout.bits;
        std::size_t pos = 0;
        std::size_t written = 0;
        while (pos < blockCodes && done < total) {
            if (done == nextProgress) {
                nextProgress += ProgressInterval;
                if (progress && !progress(done, total)) {
                    output.WriteSamples(out.data(), written);
                    throw ETextException(CancelledByUser);
                }
            }
            const auto n = static_cast<std::size_t>(std::min<std::int64_t>(
                {static_cast<std::int64_t>(blockCodes - pos), nextProgress - done, total - done}));
            if (!layout.doubled) {
                decode(block.data(), pos, n, out.data() + written);
                written += n;
            } else {
                // Decode into the upper half of the room, then spread forwards: sample k is
                // read before slot 2k + 1 overwrites it.
                std::int16_t* dst = out.data() + written;
                decode(block.data(), pos, n, dst + n);
                for (std::size_t k = 0; k < n; ++k) {
                    const int s = dst[n + k];
                    dst[2 * k] = static_cast<std::int16_t>((prev + s) / 2);
                    dst[2 * k + 1] = static_cast<std::int16_t>(s);
                    prev = s;
                }
                written += 2 * n;
            }
            pos += n;
            done += static_cast<std::int64_t>(n);
        }
        output.WriteSamples(out.data(), written);
    }
}

}  // namespace

int DecoderFormat(int compression) {
    if (compression != 3 && compression != 6) return compression;
    // Both are the same 2-bit stream from two board generations; the Mixer's options say
    // which quantiser the station's boards use. Reading does not create the key.
    std::int64_t behaviour = 0;
    if (!sys::Registry::instance().readInt("Software\\Harkwell\\Mixer", "8x2Behaviour", behaviour))
        behaviour = 0;
    switch (behaviour) {
        case 1:
            return 3;
        case 2:
            return compression;
        default:
            return 6;
    }
}

bool DecodeToStream(TSignalFile& record, PcmSink& output, const ProgressCallback& progress) {
    const int compression = record.Compression;
    if (compression >= CompressionCount) return false;
    const int format = DecoderFormat(compression);
    const std::int64_t total = record.GetSampleCount();
    if (total <= 0) return true;
    const std::size_t bits = CompressionTable[static_cast<std::size_t>(compression)].BitsPerCode;

    if (format == 0) {
        Run(record, output, progress, {bits, false}, total,
            [](const std::uint8_t* data, std::size_t first, std::size_t count, std::int16_t* out) {
                const std::uint8_t* p = data + 2 * first;
                for (std::size_t k = 0; k < count; ++k, p += 2)
                    out[k] = static_cast<std::int16_t>(p[0] | p[1] << 8);
            });
        return true;
    }
    if (format == 5) {
        const std::int16_t* table = MuLawExpansionTable();
        Run(record, output, progress, {bits, false}, total,
            [table](const std::uint8_t* data, std::size_t first, std::size_t count,
                    std::int16_t* out) {
                for (std::size_t k = 0; k < count; ++k) out[k] = table[data[first + k]];
            });
        return true;
    }

    const g726::Tables* tables = nullptr;
    switch (format) {
        case 1:
        case 3:
            tables = &g726::Own2Bit;
            break;
        case 2:
        case 4:
            tables = &g726::Rate32;
            break;
        default:
            tables = &g726::Rate16;
            break;  // 6
    }
    DecoderState state;
    InitDecoderState(state);
    Run(record, output, progress, {bits, format == 1 || format == 2}, total,
        [tables, &state](const std::uint8_t* data, std::size_t first, std::size_t count,
                         std::int16_t* out) {
            g726::DecodeRun(*tables, state, data, first, count, out);
        });
    return true;
}

}  // namespace kv
