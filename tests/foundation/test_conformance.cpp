// The station's decoders against independent ones on real speech: spandsp's G.726 at 32 and
// 16 kbit/s, and sox's mu-law. Speech comes from espeak-ng, resampled by sox.
#ifdef KV_HAVE_SPANDSP

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spandsp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/decoder.h"
#include "foundation/record.h"
#include "foundation/signalfile.h"
#include "foundation/wavefile.h"
#include "support/fixture.h"

extern char** environ;

namespace kv {
namespace {

bool OnPath(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const auto dir = rest.substr(0, colon);
        if (!dir.empty() && ::access((std::filesystem::path(dir) / tool).c_str(), X_OK) == 0)
            return true;
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    }
    return false;
}

// Runs a program from an argument list, its output discarded or kept in a file; true when
// it exits with 0.
bool RunTool(std::vector<std::string> args, const std::string& output = "/dev/null") {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) return false;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::int16_t> ToSamples(const std::string& bytes) {
    std::vector<std::int16_t> out(bytes.size() / 2);
    for (std::size_t k = 0; k < out.size(); ++k)
        out[k] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * k]) |
                                           static_cast<std::uint8_t>(bytes[2 * k + 1]) << 8);
    return out;
}

struct VectorSink : PcmSink {
    void WriteSamples(const std::int16_t* samples, std::size_t count) override {
        out.insert(out.end(), samples, samples + count);
    }
    std::vector<std::int16_t> out;
};

class Conformance : public test::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        for (const char* tool : {"espeak-ng", "sox"})
            if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
    }

    // A few seconds of Russian speech, 8000 Hz, 16-bit, 3 dB below the voice's level so
    // that nothing clips on the way.
    std::vector<std::int16_t> Speech() {
        const auto wav = (home_ / "speech.wav").string();
        const auto raw = (home_ / "speech.raw").string();
        EXPECT_TRUE(RunTool({"espeak-ng", "-v", "ru", "-w", wav,
                             "Съешь же ещё этих мягких французских булок, да выпей чаю. "
                             "Широкая электрификация южных губерний даст мощный толчок подъёму "
                             "сельского хозяйства. Раз, два, три, четыре, пять."}));
        EXPECT_TRUE(RunTool({"sox", wav, "-t", "raw", "-r", "8000", "-c", "1", "-b", "16", "-e",
                             "signed-integer", raw, "gain", "-3"}));
        auto samples = ToSamples(readBytes(raw));
        EXPECT_GT(samples.size(), 8000u * 5);
        return samples;
    }

    std::vector<std::int16_t> DecodeRecord(int compression,
                                           const std::vector<std::uint8_t>& codes) {
        TFileInfo info;
        info.Compression = static_cast<std::uint8_t>(compression);
        std::string bytes(HeaderSize, '\0');
        EXPECT_TRUE(BuildHeader(info, reinterpret_cast<std::uint8_t*>(bytes.data())));
        bytes.append(codes.begin(), codes.end());
        const auto path = (home_ / "record.0101").string();
        writeBytes(path, bytes);
        TSignalFile record(path);
        VectorSink sink;
        EXPECT_TRUE(DecodeToStream(record, sink, {}));
        return sink.out;
    }
};

// Codes made by spandsp's encoder decode to exactly spandsp's samples. Its decoder lets the
// reconstructed signal wrap where ours limits it; the check below shows the speech never
// comes near that, so every sample is compared.
TEST_F(Conformance, G726MatchesSpandsp) {
    const auto speech = Speech();
    struct Case {
        int compression;
        int bitRate;
    };
    for (auto c : {Case{4, 32000}, Case{6, 16000}}) {
        SCOPED_TRACE(c.compression);
        std::vector<std::uint8_t> codes(speech.size());
        g726_state_t* encoder =
            g726_init(nullptr, c.bitRate, G726_ENCODING_LINEAR, G726_PACKING_RIGHT);
        codes.resize(static_cast<std::size_t>(
            g726_encode(encoder, codes.data(), speech.data(), static_cast<int>(speech.size()))));
        g726_free(encoder);

        std::vector<std::int16_t> expected(speech.size() + 8);
        g726_state_t* decoder =
            g726_init(nullptr, c.bitRate, G726_ENCODING_LINEAR, G726_PACKING_RIGHT);
        expected.resize(static_cast<std::size_t>(
            g726_decode(decoder, expected.data(), codes.data(), static_cast<int>(codes.size()))));
        g726_free(decoder);

        const auto decoded = DecodeRecord(c.compression, codes);
        std::size_t atLimit = 0;
        for (auto s : decoded) atLimit += s == 32764 || s == -32768;
        EXPECT_EQ(atLimit, 0u) << "the fixture clips";
        ASSERT_EQ(decoded.size(), expected.size());
        std::size_t differ = 0, first = decoded.size();
        for (std::size_t k = 0; k < decoded.size(); ++k)
            if (decoded[k] != expected[k] && differ++ == 0) first = k;
        EXPECT_EQ(differ, 0u) << "first at sample " << first;
    }
}

// sox's mu-law decoding of the same bytes: speech encoded by sox, then every code once.
TEST_F(Conformance, MuLawMatchesSox) {
    const auto raw = (home_ / "speech.raw").string();
    const auto ulaw = (home_ / "speech.ul").string();
    const auto back = (home_ / "back.raw").string();
    Speech();
    ASSERT_TRUE(RunTool({"sox", "-t", "raw", "-r", "8000", "-c", "1", "-b", "16", "-e",
                         "signed-integer", raw, "-t", "ul", ulaw}));
    std::string bytes = readBytes(ulaw);
    for (int code = 0; code < 256; ++code) bytes.push_back(static_cast<char>(code));
    writeBytes(ulaw, bytes);
    ASSERT_TRUE(RunTool({"sox", "-t", "ul", "-r", "8000", "-c", "1", ulaw, "-t", "raw", "-b", "16",
                         "-e", "signed-integer", back}));

    const auto expected = ToSamples(readBytes(back));
    ASSERT_EQ(expected.size(), bytes.size());
    EXPECT_EQ(DecodeRecord(5, std::vector<std::uint8_t>(bytes.begin(), bytes.end())), expected);
}

// Exported WAV files are read by sox and ffprobe as what they are: 8000 Hz, mono, 16 bits,
// with every sample the header announces.
TEST_F(Conformance, ExportedFilesAreReadByOtherTools) {
    if (!OnPath("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
    const auto speech = Speech();
    std::vector<std::uint8_t> codes(speech.size() / 2);
    g726_state_t* encoder = g726_init(nullptr, 32000, G726_ENCODING_LINEAR, G726_PACKING_RIGHT);
    codes.resize(static_cast<std::size_t>(
        g726_encode(encoder, codes.data(), speech.data(), static_cast<int>(speech.size()))));
    g726_free(encoder);
    TFileInfo info;
    info.Compression = 4;
    std::string bytes(HeaderSize, '\0');
    ASSERT_TRUE(BuildHeader(info, reinterpret_cast<std::uint8_t*>(bytes.data())));
    bytes.append(codes.begin(), codes.end());
    writeBytes(home_ / "0315_140509.0103", bytes);
    const auto wav = (home_ / "0315_140509.wav").string();
    ExportRecordAsWav((home_ / "0315_140509.0103").string(), wav, nullptr);

    const auto samples = std::to_string(codes.size() * 2);
    EXPECT_TRUE(RunTool({"sox", wav, "-n", "stat"}));
    const auto probe = (home_ / "probe.txt").string();
    EXPECT_TRUE(RunTool({"ffprobe", "-v", "error", "-show_entries",
                         "stream=sample_rate,channels,bits_per_sample,duration_ts", "-of",
                         "csv=p=0", wav},
                        probe));
    EXPECT_EQ(readBytes(probe), "8000,1,16," + samples + "\n");
}

}  // namespace
}  // namespace kv

#endif  // KV_HAVE_SPANDSP
