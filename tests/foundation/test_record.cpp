// Record headers: the bytes the station writes and what it accepts back.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "foundation/names.h"
#include "foundation/record.h"
#include "foundation/strings.h"
#include "platform/filesystem.h"
#include "support/fixture.h"
#include "support/records.h"

namespace kv {
namespace {

class RecordHeader : public test::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        installFoundationStrings();
        LoadHeaderTextTemplate();
    }
    static std::uint32_t Offset(const std::uint8_t* h) {
        std::uint32_t v;
        std::memcpy(&v, h + 4, 4);
        return v;
    }
};

TEST_F(RecordHeader, DefaultsRoundTripAndOnlyTextAndBlockAreNonZero) {
    TFileInfo info;
    info.Start = 38061.5;  // a plain date: 15.03.2004 12:00
    std::uint8_t h[HeaderSize];
    ASSERT_TRUE(BuildHeader(info, h));
    EXPECT_EQ(0, std::memcmp(h, "KZ10", 4));
    const auto offset = Offset(h);
    const std::string text(reinterpret_cast<const char*>(h + 8), offset - 8);
    EXPECT_EQ(text.find('\0'), std::string::npos);
    EXPECT_NE(text.find("15.03.2004 12:00:00"), std::string::npos);
    for (std::size_t i = offset + InfoBlockSize; i < HeaderSize; ++i) ASSERT_EQ(h[i], 0) << i;

    TFileInfo back;
    back.Start = 0;
    ASSERT_TRUE(ParseHeader(back, h));
    EXPECT_EQ(back.Comment, "Заголовок испорчен !");
    EXPECT_EQ(back.MachineName, "Неопределенная машина");
    EXPECT_EQ(back.ChannelName, "Неопределенный канал");
    EXPECT_EQ(back.Start, info.Start);
    EXPECT_EQ(back.DaysToKeep, 1);
    EXPECT_EQ(back.Compression, 5);
}

TEST_F(RecordHeader, EmptyTemplatePutsTheBlockRightAfterTheOffset) {
    sys::installStrings({{15023, ""}});
    LoadHeaderTextTemplate();
    std::uint8_t h[HeaderSize];
    ASSERT_TRUE(BuildHeader(test::SampleInfo(), h));
    EXPECT_EQ(Offset(h), 8u);
}

TEST_F(RecordHeader, AcceptsOnlyStationHeadersAndBoundsEveryField) {
    std::uint8_t good[HeaderSize];
    ASSERT_TRUE(BuildHeader(test::SampleInfo(), good));
    struct Case {
        const char* what;
        std::function<void(std::uint8_t*)> spoil;
        bool check, parse;
    };
    const Case cases[] = {
        {"as built", [](std::uint8_t*) {}, true, true},
        {"wrong magic", [](std::uint8_t* h) { h[0] = 'X'; }, false, false},
        {"offset 297", [](std::uint8_t* h) { std::uint32_t o = 297; std::memcpy(h + 4, &o, 4); },
         false, false},
        {"offset 296", [](std::uint8_t* h) {
             std::uint8_t block[InfoBlockSize];
             std::memcpy(block, h + Offset(h), InfoBlockSize);
             std::uint32_t o = 296;
             std::memcpy(h + 4, &o, 4);
             std::memcpy(h + 296, block, InfoBlockSize);
         }, true, true},
        {"compression 7", [](std::uint8_t* h) { h[Offset(h) + 213] = 7; }, true, false},
        {"data type 2", [](std::uint8_t* h) { h[Offset(h) + 212] = 2; }, true, false},
    };
    for (const auto& c : cases) {
        std::uint8_t h[HeaderSize];
        std::memcpy(h, good, HeaderSize);
        c.spoil(h);
        TFileInfo info;
        EXPECT_EQ(CheckHeader(h), c.check) << c.what;
        EXPECT_EQ(ParseHeader(info, h), c.parse) << c.what;
    }
    // A range failure leaves the values read, so callers must look at the result.
    std::uint8_t h[HeaderSize];
    std::memcpy(h, good, HeaderSize);
    h[Offset(h) + 213] = 7;
    TFileInfo info;
    ParseHeader(info, h);
    EXPECT_EQ(info.Compression, 7);

    // Texts without a terminator end with their field; a start that is no date is harmless.
    std::memcpy(h, good, HeaderSize);
    std::memset(h + Offset(h), 'A', 128);
    std::memset(h + Offset(h) + 132, 'B', 32);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::memcpy(h + Offset(h) + 200, &nan, 8);
    ASSERT_TRUE(ParseHeader(info, h));
    EXPECT_EQ(info.Comment, std::string(128, 'A'));
    EXPECT_EQ(info.MachineName, std::string(32, 'B'));
    std::uint8_t rebuilt[HeaderSize];
    EXPECT_TRUE(BuildHeader(info, rebuilt));
    EXPECT_FALSE(RecordFileName(info).empty());
    EXPECT_FALSE(StoreFileTimes(info, "c:\\missing"));
}

TEST_F(RecordHeader, ReadingAFileShorterThanAHeaderFails) {
    const auto path = driveC_ / "short";
    writeBytes(path, std::string(511, 'K'));
    TFileInfo info;
    const auto before = info.Comment;
    EXPECT_FALSE(ReadHeader(info, "c:\\short"));
    EXPECT_EQ(info.FileName, "c:\\short");
    EXPECT_EQ(info.FileSize, 511u);
    EXPECT_EQ(info.Comment, before);
}

TEST_F(RecordHeader, ReadGivesDurationAndWriteKeepsTheFileTimes) {
    test::WriteRecord(driveC_ / "r", test::SampleInfo(4), std::string(4000, '\x11'));
    TFileInfo info;
    ASSERT_TRUE(ReadHeader(info, "c:\\r"));
    EXPECT_NEAR(info.Duration * SecondsPerDay, 1.0, 1e-9);

    const sys::FileTime creation = 127000000000000000ull, write = 127000000010000000ull,
                        access = 127000000020000000ull;
    ASSERT_TRUE(sys::setFileTimes("c:\\r", &creation, &access, &write));
    info.Comment = "Новый комментарий";
    ASSERT_TRUE(WriteHeader(info, "c:\\r"));
    sys::FileTimes t;
    ASSERT_TRUE(sys::getFileTimes("c:\\r", t));
    EXPECT_EQ(t.creation, creation);
    EXPECT_EQ(t.lastWrite, write);
    EXPECT_EQ(t.lastAccess, access);
    TFileInfo back;
    ASSERT_TRUE(ReadHeader(back, "c:\\r"));
    EXPECT_EQ(back.Comment, "Новый комментарий");
}

TEST_F(RecordHeader, SavingKeepsProtectionWhenItFails) {
    auto info = test::SampleInfo();
    test::WriteRecord(driveC_ / "p", info, "data");
    ASSERT_TRUE(sys::setAttributes("c:\\p", sys::AttrReadOnly));
    ASSERT_TRUE(LoadFileInfo(info, "c:\\p"));
    ASSERT_TRUE(info.ReadOnlyOnDisk);

    info.Compression = 7;  // cannot be written
    EXPECT_FALSE(SaveFileInfo(info, "c:\\p"));
    EXPECT_TRUE(sys::getAttributes("c:\\p") & sys::AttrReadOnly);

    info.Compression = 5;
    info.Comment = "снова";
    info.Archived = false;
    ASSERT_TRUE(SaveFileInfo(info, "c:\\p"));
    const auto attributes = sys::getAttributes("c:\\p");
    EXPECT_TRUE(attributes & sys::AttrReadOnly);
    EXPECT_FALSE(attributes & sys::AttrArchive);
    TFileInfo back;
    ASSERT_TRUE(LoadFileInfo(back, "c:\\p"));
    EXPECT_EQ(back.Comment, "снова");
    back.FileName = "c:\\p";
    EXPECT_TRUE(CheckFileTimes(back));
}

TEST_F(RecordHeader, DescriptionNamesTheChannelAsOperatorsCountIt) {
    auto info = test::SampleInfo();
    info.MachineID = 2;
    info.Channel = 6;
    const auto text = RecordDescription(info);
    EXPECT_EQ(text.rfind("Канал № 23\nКанал 3 на плате 2\nНазвание: Диспетчер\nТип: Голос\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("\nХранить: 30 дней\n"), std::string::npos);

    // A foreign or damaged header may carry any station number.
    info.MachineID = -288423936;
    info.Channel = 0;
    EXPECT_EQ(RecordDescription(info).rfind("Канал № -4614782991\n", 0), 0u);
}

}  // namespace
}  // namespace kv
