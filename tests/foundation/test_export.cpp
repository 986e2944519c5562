// Records exported as WAV files: sizes, salvage, refusals and cancel.
#include <cstring>

#include "foundation/decoder.h"
#include "foundation/exceptions.h"
#include "foundation/wavefile.h"
#include "platform/errors.h"
#include "platform/faults.h"
#include "platform/filesystem.h"
#include "support/fixture.h"
#include "support/records.h"

namespace kv {
namespace {

struct Wav {
    std::uint32_t riff = 0, data = 0, rate = 0, byteRate = 0;
    std::uint16_t format = 0, channels = 0, align = 0, bits = 0;
    std::string samples;
};

Wav ParseWav(const std::string& bytes) {
    Wav w;
    EXPECT_GE(bytes.size(), 44u);
    if (bytes.size() < 44) return w;
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(bytes.substr(36, 4), "data");
    std::memcpy(&w.riff, bytes.data() + 4, 4);
    std::memcpy(&w.format, bytes.data() + 20, 2);
    std::memcpy(&w.channels, bytes.data() + 22, 2);
    std::memcpy(&w.rate, bytes.data() + 24, 4);
    std::memcpy(&w.byteRate, bytes.data() + 28, 4);
    std::memcpy(&w.align, bytes.data() + 32, 2);
    std::memcpy(&w.bits, bytes.data() + 34, 2);
    std::memcpy(&w.data, bytes.data() + 40, 4);
    w.samples = bytes.substr(44);
    EXPECT_EQ(w.data, w.samples.size());
    EXPECT_EQ(w.riff, w.data + 36);
    return w;
}

using Export = test::StationTest;

TEST_F(Export, SizesFollowTheCodeCount) {
    struct Case {
        int compression;
        std::size_t dataBytes, wavData;
    };
    for (const Case c : {Case{4, 4000, 16000}, Case{1, 1000, 16000}, Case{5, 333, 666},
                         Case{6, 10, 80}}) {
        test::WriteRecord(driveC_ / "r", test::SampleInfo(c.compression),
                          std::string(c.dataBytes, '\x5A'));
        const auto result = ExportRecordAsWav("c:\\r", "c:\\r.wav", nullptr);
        EXPECT_FALSE(result.HeaderDamaged);
        const auto w = ParseWav(readBytes(driveC_ / "r.wav"));
        EXPECT_EQ(w.data, c.wavData) << c.compression;
        EXPECT_EQ(w.format, 1);
        EXPECT_EQ(w.channels, 1);
        EXPECT_EQ(w.rate, 8000u);
        EXPECT_EQ(w.byteRate, 16000u);
        EXPECT_EQ(w.align, 2);
        EXPECT_EQ(w.bits, 16);
    }
}

TEST_F(Export, PcmIsCopiedThrough) {
    const std::string pcm = "\x01\x02\x03\x04\x05";  // the odd byte is no sample
    test::WriteRecord(driveC_ / "pcm", test::SampleInfo(0), pcm);
    ExportRecordAsWav("c:\\pcm", "c:\\pcm.wav", nullptr);
    EXPECT_EQ(ParseWav(readBytes(driveC_ / "pcm.wav")).samples, pcm.substr(0, 4));
}

TEST_F(Export, RefusesWhatItCannotExportWithoutTouchingTheTarget) {
    auto info = test::SampleInfo(5);
    test::WriteRecord(driveC_ / "r.wav", info, "abcd");
    std::uint8_t header[HeaderSize];
    info.Compression = 5;
    ASSERT_TRUE(BuildHeader(info, header));
    std::string bad(reinterpret_cast<char*>(header), HeaderSize);
    // Compression above the table, found in the block.
    std::uint32_t offset;
    std::memcpy(&offset, header + 4, 4);
    bad[offset + 213] = 9;
    writeBytes(driveC_ / "bad", bad + "abcd");
    writeBytes(driveC_ / "short", std::string(100, 'K'));
    writeBytes(driveC_ / "bad.wav", "keep");
    writeBytes(driveC_ / "short.wav", "keep");

    struct Case {
        const char* source;
        const char* target;
        ExportFailure reason;
    };
    for (const Case c : {Case{"c:\\bad", "c:\\bad.wav", ExportFailure::UnsupportedCompression},
                         Case{"c:\\short", "c:\\short.wav", ExportFailure::ShorterThanHeader},
                         Case{"c:\\r.wav", "C:/r.wav", ExportFailure::TargetIsSource}}) {
        const auto before = readBytes(driveC_ / (std::string(c.target).substr(3)));
        try {
            ExportRecordAsWav(c.source, c.target, nullptr);
            ADD_FAILURE() << c.source;
        } catch (const EExportError& e) {
            EXPECT_EQ(e.Reason, c.reason) << c.source;
        }
        EXPECT_EQ(readBytes(driveC_ / (std::string(c.target).substr(3))), before) << c.source;
    }
    EXPECT_THROW(ExportRecordAsWav("c:\\none", "c:\\none.wav", nullptr), EIOError);
    EXPECT_FALSE(sys::fileExists("c:\\none.wav"));
}

TEST_F(Export, AForeignHeaderIsSalvagedAsMuLaw) {
    writeBytes(driveC_ / "foreign", std::string(512, '\0') + std::string(100, '\xFF'));
    const auto result = ExportRecordAsWav("c:\\foreign", "c:\\foreign.wav", nullptr);
    EXPECT_TRUE(result.HeaderDamaged);
    EXPECT_EQ(ParseWav(readBytes(driveC_ / "foreign.wav")).data, 200u);
}

TEST_F(Export, CancelLeavesAValidShorterFile) {
    test::WriteRecord(driveC_ / "long", test::SampleInfo(4), std::string(2048, '\x37'));
    int calls = 0;
    EXPECT_THROW(ExportRecordAsWav("c:\\long", "c:\\long.wav",
                                   [&](std::int64_t, std::int64_t) { return ++calls < 2; }),
                 ETextException);
    const auto w = ParseWav(readBytes(driveC_ / "long.wav"));
    EXPECT_GT(w.data, 0u);
    EXPECT_LT(w.data, 4096u * 2);
}

// A disk that refuses a write, or the close: the file left behind describes exactly the whole
// samples it holds, and the export reports the first failure.
TEST_F(Export, AFailedWriteLeavesAValidShorterFile) {
    // The WAV file's operations: its open, the header's write, one write per 64 KiB of
    // samples, the last write, the header's rewrite, the close.
    struct Case {
        int compression;
        std::size_t dataBytes;
        std::uint64_t failing;
        const char* what;
    };
    for (const Case c : {Case{5, 100000, 4, "the second write of samples"},
                         Case{4, 40000, 5, "the third write of samples"},
                         Case{1, 20000, 3, "the first write of samples"},
                         Case{5, 1000, 5, "the close"}}) {
        SCOPED_TRACE(::testing::Message() << "compression " << c.compression << ", " << c.what);
        test::WriteRecord(driveC_ / "r", test::SampleInfo(c.compression),
                          std::string(c.dataBytes, '\x5A'));
        const auto wav = driveC_ / "r.wav";
        sys::faults::Arm({.at = c.failing, .error = sys::DiskFull, .under = wav.string()});
        std::uint32_t code = 0;
        try {
            ExportRecordAsWav("c:\\r", "c:\\r.wav", nullptr);
        } catch (const EStreamFailure& e) {
            code = e.Code;
        }
        sys::faults::Disarm();
        EXPECT_EQ(code, sys::DiskFull);
        EXPECT_EQ(sys::faults::Failed(), 1u) << "only the planned failure";
        const auto w = ParseWav(readBytes(wav));
        EXPECT_EQ(w.channels, 1);
        EXPECT_EQ(w.rate, 8000u);
        EXPECT_EQ(w.bits, 16);
        EXPECT_EQ(w.data % 2, 0u);
    }
}

TEST_F(Export, WaveFileGuardsItsState) {
    TWaveFile wav;
    EXPECT_TRUE(wav.Close());  // closed: nothing to do
    ASSERT_TRUE(wav.Create("c:\\w.wav"));
    EXPECT_THROW(wav.Create("c:\\other.wav"), ETextException);
    EXPECT_FALSE(sys::fileExists("c:\\other.wav"));
    const std::int16_t s[2] = {1, -1};
    wav.WriteSamples(s, 2);
    EXPECT_TRUE(wav.Close());
    EXPECT_TRUE(wav.Close());
    EXPECT_EQ(ParseWav(readBytes(driveC_ / "w.wav")).data, 4u);
    EXPECT_THROW(wav.Create("c:\\nofolder\\w.wav"), EStreamFailure);
}

}  // namespace
}  // namespace kv
