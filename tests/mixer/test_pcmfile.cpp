// Loading records into temporary files: what they hold, who may read them, when they go, and
// what the operator is told when a record does not load.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "foundation/signalfile.h"
#include "mixer/core/pcmfile.h"
#include "mixer/core/strings.h"
#include "mixer_support.h"
#include "platform/registry.h"

namespace kv::mixer {
namespace {

namespace fs = std::filesystem;
using test::At;

class PcmFileTest : public test::MixerTest {
protected:
    static std::vector<std::int16_t> samplesOf(const TPCMFile& file) {
        const std::string bytes = readBytes(file.TempName);
        std::vector<std::int16_t> samples(bytes.size() / 2);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                                   static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8);
        return samples;
    }
    static unsigned modeOf(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }
};

TEST_F(PcmFileTest, TemporaryFilesArePrivateAndGoWithTheirRecords) {
    const auto samples = test::Ramp(3000);
    auto first = std::make_unique<TPCMFile>(ui_);
    auto second = std::make_unique<TPCMFile>(ui_);
    ASSERT_TRUE(first->LoadRecord(voice("0315_140509.0103", samples, At(0))));
    ASSERT_TRUE(second->LoadRecord(voice("0315_140609.0103", samples, At(60))));
    EXPECT_TRUE(ui_.messages.empty());
    EXPECT_EQ(samplesOf(*first), samples);

    const fs::path folder = fs::path(first->TempName).parent_path();
    EXPECT_EQ(folder, fs::path(TempFolder()));
    EXPECT_EQ(folder, driveC_ / "Temp" / "KZ310PlayerTempFiles");
    EXPECT_EQ(fs::path(second->TempName).parent_path(), folder);
    EXPECT_EQ(modeOf(folder.string()), 0700u);
    EXPECT_EQ(modeOf(first->TempName), 0600u);
    EXPECT_EQ(fs::path(first->TempName).filename().string().rfind("PCM", 0), 0u);

    const std::string name = first->TempName;
    first.reset();
    EXPECT_FALSE(fs::exists(name));
    EXPECT_TRUE(fs::exists(folder));  // the second one still lives there
    second.reset();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(TempFolder(), "");
}

TEST_F(PcmFileTest, AFolderOfAnotherOwnerOrALinkIsNotUsed) {
    // Somebody planted a link where the folder belongs: the files go to a private folder of
    // their own elsewhere, never through the link.
    const fs::path elsewhere = home_ / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directories(driveC_ / "Temp");
    fs::create_directory_symlink(elsewhere, driveC_ / "Temp" / "KZ310PlayerTempFiles");
    TPCMFile file(ui_);
    ASSERT_TRUE(file.LoadRecord(voice("0315_140509.0103", test::Ramp(100), At(0))));
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_EQ(modeOf(fs::path(file.TempName).parent_path().string()), 0700u);
    EXPECT_EQ(modeOf(file.TempName), 0600u);
}

TEST_F(PcmFileTest, VoiceBlocksByPosition) {
    const auto samples = test::Ramp(2500);
    TPCMFile file(ui_);
    ASSERT_TRUE(file.LoadRecord(voice("0315_140509.0103", samples, At(0))));

    TSampleBlock block{};
    file.ReadPosition = At(0.2);  // sample 1600: the last 900 samples, the rest stays as it was
    EXPECT_TRUE(file.ReadVoiceBlock(block.data()));
    for (std::size_t i = 0; i < 900; ++i) ASSERT_EQ(block[i], samples[1600 + i]) << i;
    for (std::size_t i = 900; i < 1000; ++i) ASSERT_EQ(block[i], 0) << i;
    EXPECT_NEAR(file.ReadPosition, At(0.325), 1e-12);

    // A block after the record's end copies nothing, and the position still moves on.
    block.fill(0);
    file.ReadPosition = At(1);
    EXPECT_FALSE(file.ReadVoiceBlock(block.data()));
    EXPECT_TRUE(block == TSampleBlock{});
    EXPECT_NEAR(file.ReadPosition, At(1.125), 1e-12);
}

TEST_F(PcmFileTest, TelemetryIsTheRecordsBytesAfterItsHeader) {
    std::string bytes(20000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(1 + i % 251);
    TPCMFile file(ui_);
    ASSERT_TRUE(file.LoadRecord(telemetry("0315_140509.0103", bytes, At(0))));
    EXPECT_EQ(readBytes(file.TempName), bytes);
    ASSERT_NE(file.Picture(), nullptr);
    EXPECT_TRUE(file.Picture()->Lit(0, 0) && file.Picture()->Lit(1023, 99));

    std::vector<std::uint8_t> buffer(1000, 0);
    file.ReadPosition = At(-0.01);  // 80 bytes before the record
    EXPECT_TRUE(file.ReadTelemetryBlock(buffer.data(), buffer.size()));
    for (std::size_t i = 0; i < 80; ++i) ASSERT_EQ(buffer[i], 0) << i;
    for (std::size_t i = 80; i < 1000; ++i) ASSERT_EQ(buffer[i], 1 + (i - 80) % 251) << i;

    // A record with nothing after its header does not load, and says so.
    TPCMFile empty(ui_);
    EXPECT_FALSE(empty.LoadRecord(telemetry("0315_140609.0103", "", At(60))));
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0].text, text(MStr::DecodeError));
    EXPECT_FALSE(empty.IsOpen());
    EXPECT_EQ(empty.TempName, "");
}

TEST_F(PcmFileTest, AShortRecordLeavesColumnsWithoutSamplesBlack) {
    std::vector<std::int16_t> samples(100, 0);
    samples[0] = 32767;   // from the middle down to row 99
    samples[1] = -32768;  // from row 0 down to the middle
    TPCMFile file(ui_);
    ASSERT_TRUE(file.LoadRecord(voice("0315_140509.0103", samples, At(0))));
    const TWavePicture& picture = *file.Picture();
    int blank = 0;
    for (int c = 0; c < TWavePicture::Width; ++c) {
        bool any = false;
        for (int y = 0; y < TWavePicture::Height; ++y) any = any || picture.Lit(c, y);
        if (!any) ++blank;
    }
    // Column c holds the samples from c x 100 / 1024 up to the next column's: sample 0 lies
    // in column 10 and sample 1 in column 20; the zeros draw nothing.
    EXPECT_EQ(blank, 1024 - 2);
    EXPECT_EQ(picture.Top[10], 50);
    EXPECT_EQ(picture.Bottom[10], 99);
    EXPECT_EQ(picture.Top[20], 0);
    EXPECT_EQ(picture.Bottom[20], 50);
}

// Which decoder a 16 kbps record gets: the Mixer's setting, or the operator's answer.
TEST_F(PcmFileTest, SixteenKilobitRecordsFollowTheSettingOrTheOperator) {
    std::string coded(2000, '\0');
    for (std::size_t i = 0; i < coded.size(); ++i) coded[i] = static_cast<char>((i * 37 + i / 7) & 0xFF);
    const auto decodedAs = [&](int compression) {
        auto info = test::SampleInfo(compression);
        const auto path = test::WriteRecord(home_ / "reference.0103", info, coded);
        // With setting 2 the decoders follow the record's own compression.
        sys::Registry::instance().writeInt("Software\\Harkwell\\Mixer", "8x2Behaviour", 2);
        TSignalFile reader(path);
        struct Collect : PcmSink {
            std::vector<std::int16_t> out;
            void WriteSamples(const std::int16_t* s, std::size_t n) override { out.insert(out.end(), s, s + n); }
        } sink;
        DecodeToStream(reader, sink, {});
        return sink.out;
    };
    const auto ccitt = decodedAs(6), own = decodedAs(3);
    ASSERT_NE(ccitt, own);

    struct Case {
        const char* name;
        int setting;  // -1: none
        int answer;
        int compression;
        bool asks;
        const std::vector<std::int16_t>& expected;
    };
    const std::vector<Case> cases = {
        {"no setting", -1, 0, 3, false, ccitt},
        {"0", 0, 0, 3, false, ccitt},
        {"1", 1, 0, 6, false, own},
        {"out of range", 5, 0, 3, false, ccitt},
        {"asked: new board", 2, -1, 3, true, ccitt},
        {"asked: old board", 2, -2, 6, true, own},
        {"asked: no answer keeps the record's own", 2, 0, 6, true, ccitt},
    };
    for (const auto& c : cases) {
        auto& registry = sys::Registry::instance();
        registry.deleteValue("Software\\Harkwell\\Mixer", "8x2Behaviour");
        if (c.setting >= 0) registry.writeInt("Software\\Harkwell\\Mixer", "8x2Behaviour", c.setting);
        ui_ = {};
        ui_.answer8x2 = c.answer;
        auto info = test::SampleInfo(c.compression);
        TPCMFile file(ui_);
        ASSERT_TRUE(file.LoadRecord(test::WriteRecord(driveC_ / "r" / "0315_140509.0103", info, coded)))
            << c.name;
        EXPECT_EQ(ui_.asked8x2, c.asks ? 1 : 0) << c.name;
        EXPECT_EQ(ui_.messages.size(), c.asks && c.answer == 0 ? 1u : 0u) << c.name;
        EXPECT_EQ(samplesOf(file), c.expected) << c.name;
    }
}

TEST_F(PcmFileTest, ARecordThatDoesNotLoadIsReportedUnlessCancelled) {
    const auto samples = test::Ramp(40000);
    struct Case {
        const char* name;
        std::string path;
        std::int64_t cancelAt;
        bool reported;
    };
    writeBytes(driveC_ / "x" / "0315_140509.0103", "not a record");
    const std::vector<Case> cases = {
        {"cancelled", voice("0315_140509.0103", samples, At(0)), 1, false},
        {"no header", (driveC_ / "x" / "0315_140509.0103").string(), -1, true},
        {"no sound", voice("0315_140609.0103", {}, At(60)), -1, true},
        {"missing", (driveC_ / "none" / "0315_140509.0103").string(), -1, true},
    };
    for (const auto& c : cases) {
        ui_ = {};
        ui_.cancelAt = c.cancelAt;
        TPCMFile file(ui_);
        EXPECT_FALSE(file.LoadRecord(c.path)) << c.name;
        EXPECT_EQ(ui_.messages.size(), c.reported ? 1u : 0u) << c.name;
        EXPECT_EQ(ui_.progressShown, ui_.progressClosed) << c.name;
        EXPECT_EQ(file.TempName, "") << c.name;
    }
    EXPECT_FALSE(fs::exists(driveC_ / "Temp" / "KZ310PlayerTempFiles"));
}

// A disk that fills up while a record is decoded fails the load with a message, and leaves
// no part of the temporary file behind.
TEST_F(PcmFileTest, AFailedTemporaryWriteFailsTheLoad) {
    const auto samples = test::Ramp(200000);  // 400 kB decoded
    const auto path = voice("0315_140509.0103", samples, At(0));
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &before);
    rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 100000;
    ::setrlimit(RLIMIT_FSIZE, &small);
    {
        TPCMFile file(ui_);
        const bool loaded = file.LoadRecord(path);
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::sigaction(SIGXFSZ, &before, nullptr);
        EXPECT_FALSE(loaded);
        EXPECT_EQ(file.TempName, "");
    }
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_NE(ui_.messages[0].text.find(text(MStr::TempWriteError)), std::string::npos);
    EXPECT_EQ(ui_.messages[0].caption, text(MStr::CannotLoad) + path);
    EXPECT_FALSE(fs::exists(driveC_ / "Temp" / "KZ310PlayerTempFiles"));
}

}  // namespace
}  // namespace kv::mixer
