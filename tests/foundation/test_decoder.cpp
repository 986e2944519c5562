// The decoders against their single-code steps, the choice of decoder, the code order,
// doubling, progress and cancel.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "foundation/decoder.h"
#include "foundation/decoder_g726.h"
#include "foundation/exceptions.h"
#include "foundation/record.h"
#include "foundation/signalfile.h"
#include "platform/registry.h"
#include "support/fixture.h"

namespace kv {
namespace {

const char* const MixerKey = "Software\\Harkwell\\Mixer";

struct VectorSink : PcmSink {
    void WriteSamples(const std::int16_t* samples, std::size_t count) override {
        out.insert(out.end(), samples, samples + count);
    }
    std::vector<std::int16_t> out;
};

std::vector<std::uint8_t> RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

using Step = std::int16_t (*)(int, DecoderState&);

// What a decoder gives, one code at a time, least significant bits first.
std::vector<std::int16_t> StepByStep(Step step, int bits, const std::vector<std::uint8_t>& bytes) {
    DecoderState state;
    InitDecoderState(state);
    std::vector<std::int16_t> out;
    for (auto byte : bytes)
        for (int shift = 0; shift < 8; shift += bits)
            out.push_back(step((byte >> shift) & ((1 << bits) - 1), state));
    return out;
}

std::vector<std::int16_t> Doubled(const std::vector<std::int16_t>& samples) {
    std::vector<std::int16_t> out;
    int prev = 0;
    for (int s : samples) {
        out.push_back(static_cast<std::int16_t>((prev + s) / 2));
        out.push_back(static_cast<std::int16_t>(s));
        prev = s;
    }
    return out;
}

class DecoderTest : public test::StationTest {
protected:
    std::string WriteRecord(int compression, const std::vector<std::uint8_t>& data) {
        TFileInfo info;
        info.Compression = static_cast<std::uint8_t>(compression);
        std::string bytes(HeaderSize, '\0');
        if (!BuildHeader(info, reinterpret_cast<std::uint8_t*>(bytes.data()))) {
            // The header builder refuses a compression outside the table: patch it in.
            info.Compression = 4;
            EXPECT_TRUE(BuildHeader(info, reinterpret_cast<std::uint8_t*>(bytes.data())));
            const auto offset =
                static_cast<std::uint8_t>(bytes[4]) | static_cast<std::uint8_t>(bytes[5]) << 8;
            bytes[static_cast<std::size_t>(offset) + 213] = static_cast<char>(compression);
        }
        bytes.append(data.begin(), data.end());
        const auto path = (home_ / "record.0101").string();
        writeBytes(path, bytes);
        return path;
    }

    struct Decoded {
        bool result;
        std::vector<std::int16_t> samples;
    };

    Decoded Decode(int compression, const std::vector<std::uint8_t>& data,
                   const ProgressCallback& progress = {}) {
        TSignalFile record(WriteRecord(compression, data));
        VectorSink sink;
        const bool result = DecodeToStream(record, sink, progress);
        return {result, sink.out};
    }

    static void SetBehaviour(std::int64_t value) {
        ASSERT_TRUE(sys::Registry::instance().writeInt(MixerKey, "8x2Behaviour", value));
    }
};

// The block decoder keeps its state in registers and vectors; it must agree with the plain
// steps on any code sequence, including ones that drive the predictor to its limits, and
// across runs that start and stop in the middle of a byte.
TEST(G726Block, AgreesWithSingleSteps) {
    struct Case {
        const g726::Tables& tables;
        Step step;
    };
    for (const Case& c : {Case{g726::Rate32, Decode4Bit}, Case{g726::Rate16, Decode2BitCcitt},
                          Case{g726::Own2Bit, Decode2BitOwn}}) {
        SCOPED_TRACE(c.tables.Bits);
        // Random codes, then long runs of the largest codes of either sign, which saturate.
        auto bytes = RandomBytes(60000, 7);
        bytes.insert(bytes.end(), 3000, 0x77);
        bytes.insert(bytes.end(), 3000, 0x88);
        bytes.insert(bytes.end(), 2000, 0x55);
        const auto expected = StepByStep(c.step, c.tables.Bits, bytes);

        DecoderState state;
        InitDecoderState(state);
        std::vector<std::int16_t> out(expected.size());
        std::size_t done = 0;
        for (std::size_t run = 1; done < out.size(); run = run * 3 + 1) {
            const auto n = std::min(run % 5000, out.size() - done);
            g726::DecodeRun(c.tables, state, bytes.data(), done, n, out.data() + done);
            done += n;
        }
        ASSERT_EQ(out, expected);
    }
}

TEST_F(DecoderTest, MuLawRecord) {
    const auto d = Decode(5, {0xFF, 0x7F, 0x00, 0x80});
    EXPECT_TRUE(d.result);
    EXPECT_EQ(d.samples, (std::vector<std::int16_t>{0, 0, -32124, 32124}));
}

// Each format takes its decoder, its code size, and doubling for the 4 kHz formats.
TEST_F(DecoderTest, FormatsTakeTheirDecoders) {
    SetBehaviour(2);  // formats 3 and 6 as the record says
    const auto bytes = RandomBytes(3000, 11);
    struct Case {
        int compression;
        Step step;
        int bits;
        bool doubled;
    };
    for (auto c : {Case{1, Decode2BitOwn, 2, true}, Case{2, Decode4Bit, 4, true},
                   Case{3, Decode2BitOwn, 2, false}, Case{4, Decode4Bit, 4, false},
                   Case{6, Decode2BitCcitt, 2, false}}) {
        SCOPED_TRACE(c.compression);
        auto expected = StepByStep(c.step, c.bits, bytes);
        if (c.doubled) expected = Doubled(expected);
        const auto d = Decode(c.compression, bytes);
        EXPECT_TRUE(d.result);
        EXPECT_EQ(d.samples, expected);
    }
}

TEST_F(DecoderTest, OneByteOfFormatOneGivesEightSamples) {
    // 0xE4: codes 0, 1, 2, 3 from the low bits up.
    DecoderState state;
    InitDecoderState(state);
    std::vector<std::int16_t> steps;
    for (int code : {0, 1, 2, 3}) steps.push_back(Decode2BitOwn(code, state));
    const auto d = Decode(1, {0xE4});
    ASSERT_EQ(d.samples.size(), 8u);
    EXPECT_EQ(d.samples[0], steps[0] / 2);
    EXPECT_EQ(d.samples, Doubled(steps));
}

TEST_F(DecoderTest, TwoBitStreamsFollowTheMixersChoice) {
    const auto bytes = RandomBytes(500, 5);
    const auto own = StepByStep(Decode2BitOwn, 2, bytes);
    const auto ccitt = StepByStep(Decode2BitCcitt, 2, bytes);
    ASSERT_NE(own, ccitt);

    // Missing, then 0, 1, 2 and out of range.
    struct Case {
        std::int64_t behaviour;  // -1: no value
        int format3, format6;
    };
    for (auto c : {Case{-1, 6, 6}, Case{0, 6, 6}, Case{1, 3, 3}, Case{2, 3, 6}, Case{7, 6, 6}}) {
        SCOPED_TRACE(c.behaviour);
        if (c.behaviour >= 0) SetBehaviour(c.behaviour);
        EXPECT_EQ(DecoderFormat(3), c.format3);
        EXPECT_EQ(DecoderFormat(6), c.format6);
        EXPECT_EQ(Decode(6, bytes).samples, c.format6 == 3 ? own : ccitt);
        if (c.behaviour < 0) {
            EXPECT_FALSE(sys::Registry::instance().keyExists(MixerKey))
                << "reading created the key";
        }
    }
    for (int other : {0, 1, 2, 4, 5}) EXPECT_EQ(DecoderFormat(other), other);
}

TEST_F(DecoderTest, ProgressCadenceAndCancel) {
    const auto bytes = RandomBytes(2048, 3);  // 4096 codes
    std::vector<std::pair<std::int64_t, std::int64_t>> calls;
    const auto d = Decode(4, bytes, [&](std::int64_t done, std::int64_t total) {
        calls.emplace_back(done, total);
        return true;
    });
    EXPECT_EQ(d.samples.size(), 4096u);
    EXPECT_EQ(calls, (std::vector<std::pair<std::int64_t, std::int64_t>>{
                         {1024, 4096}, {2049, 4096}, {3074, 4096}}));

    // Cancelled at the second call: the samples of the codes before it stay in the output.
    TSignalFile record(WriteRecord(4, bytes));
    VectorSink sink;
    int seen = 0;
    try {
        DecodeToStream(record, sink, [&](std::int64_t, std::int64_t) { return ++seen < 2; });
        FAIL() << "not cancelled";
    } catch (const ETextException& e) {
        EXPECT_STREQ(e.what(), CancelledByUser);
    }
    const auto all = StepByStep(Decode4Bit, 4, bytes);
    EXPECT_EQ(sink.out, std::vector<std::int16_t>(all.begin(), all.begin() + 2049));
}

TEST_F(DecoderTest, PcmEmptyAndUnknownFormats) {
    // Format 0 is copied through; an odd trailing byte is dropped.
    auto d = Decode(0, {0x01, 0x02, 0xFF, 0xFF, 0x00, 0x80, 0x7F});
    EXPECT_TRUE(d.result);
    EXPECT_EQ(d.samples, (std::vector<std::int16_t>{0x0201, -1, -32768}));

    d = Decode(4, {});
    EXPECT_TRUE(d.result);
    EXPECT_TRUE(d.samples.empty());

    d = Decode(7, {0x12, 0x34});
    EXPECT_FALSE(d.result);
    EXPECT_TRUE(d.samples.empty());
}

// A record longer than one read block: blocks join without a seam.
TEST_F(DecoderTest, LongRecordsDecodeAcrossBlocks) {
    const auto bytes = RandomBytes(200000, 9);
    EXPECT_EQ(Decode(4, bytes).samples, StepByStep(Decode4Bit, 4, bytes));
    std::vector<std::int16_t> expected;
    for (auto b : bytes) expected.push_back(ExpandMuLaw(b));
    EXPECT_EQ(Decode(5, bytes).samples, expected);
}

}  // namespace
}  // namespace kv
