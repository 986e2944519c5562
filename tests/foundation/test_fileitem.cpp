// Catalogue items judged from directory entries alone.
#include "foundation/fileitem.h"
#include "foundation/names.h"
#include "foundation/strings.h"
#include "support/fixture.h"
#include "support/records.h"

namespace kv {
namespace {

constexpr sys::FileTime Second = 10'000'000, Minute = 60 * Second, Hour = 60 * Minute,
                        Day = 24 * Hour;

sys::FileTime Local(int y, int mo, int d, int h, int mi, int s) {
    return calendarToFileTime({y, mo, d, h, mi, s, 0}).value();
}

// An entry as a search returns it: times in UTC.
sys::DirEntry Entry(const std::string& name, sys::FileTime lastWriteLocal,
                    sys::FileTime creationLocal, std::uint32_t attributes = sys::AttrArchive) {
    sys::DirEntry e;
    e.name = name;
    e.attributes = attributes;
    e.size = 512 + 8000;
    e.times.lastWrite = localFileTimeToUtc(lastWriteLocal).value();
    e.times.creation = localFileTimeToUtc(creationLocal).value();
    return e;
}

TEST(FileItem, JudgesEntriesFromTheirNamesTimesAndAttributes) {
    const auto lw = Local(2004, 3, 15, 14, 5, 42);  // format 5, voice, no comment
    struct Case {
        const char* what;
        sys::DirEntry entry;
        bool isItem;
        std::uint32_t set, clear;
    };
    const Case cases[] = {
        {"consistent", Entry("0315_140509.0103", lw, lw + 30 * Day), true,
         ItemValid | ItemVoice | ItemArchive, ItemComment | ItemBadExpiry | ItemReadOnly},
        {"minute differs", Entry("0315_140609.0103", lw, lw + 30 * Day), true, 0, ItemValid},
        {"format 7", Entry("0315_140509.0103", Local(2004, 3, 15, 14, 5, 56), lw + 30 * Day), true,
         0, ItemValid | ItemFormatMask},
        {"expires at its start", Entry("0315_140509.0103", lw, lw), true, 0, ItemValid},
        {"expires before", Entry("0315_140509.0103", lw, lw - Day), true, 0, ItemValid},
        {"two hours off", Entry("0315_140509.0103", lw, lw + 30 * Day + 2 * Hour), true,
         ItemValid | ItemBadExpiry, 0},
        {"half a minute short", Entry("0315_140509.0103", lw, lw + 30 * Day - 30 * Second), true,
         ItemValid, ItemBadExpiry},
        {"read-only", Entry("0315_140509.0103", lw, lw + Day, sys::AttrReadOnly), true,
         ItemValid | ItemReadOnly, ItemArchive},
        {"six fields", Entry("0315_140509.01", lw, lw + Day), false, 0, 0},
        // Seven fields to the scan, but another record's name.
        {"a blank in the channel", Entry("0315_140509.01 3", lw, lw + Day), false, 0, 0},
        {"a sign for the month", Entry("+315_140509.0103", lw, lw + Day), false, 0, 0},
        {"a single-digit second", Entry("0315_14059.01034", lw, lw + Day), false, 0, 0},
        {"a negative channel", Entry("0315_140509.01-3", lw, lw + Day), false, 0, 0},
        {"not a record", Entry("readme.txt", lw, lw + Day), false, 0, 0},
    };
    for (const auto& c : cases) {
        TFileItem item;
        ASSERT_EQ(MakeFileItem(item, c.entry), c.isItem) << c.what;
        if (!c.isItem) continue;
        EXPECT_EQ(item.Flags & c.set, c.set) << c.what;
        EXPECT_EQ(item.Flags & c.clear, 0u) << c.what;
        EXPECT_EQ(item.MachineID(), 1u) << c.what;
        EXPECT_EQ(item.ChannelIndex(), 3u) << c.what;
    }
    TFileItem item;
    ASSERT_TRUE(MakeFileItem(item, cases[0].entry));
    EXPECT_EQ(item.Format(), 5u);
    EXPECT_EQ(item.Start, Local(2004, 3, 15, 14, 5, 9));
    EXPECT_EQ(FileItemName(item), "0315_140509.0103");
    EXPECT_NEAR(GetItemDuration(item) * 86400, 1.0, 1e-9);
}

TEST(FileItem, ASuffixLeadsToItsOwnFile) {
    const auto lw = Local(2004, 3, 15, 14, 5, 42);
    for (const std::string name : {"0315_140509.0103.1", "0315_140509.0103.bak"}) {
        TFileItem item;
        ASSERT_TRUE(MakeFileItem(item, Entry(name, lw, lw + Day))) << name;
        item.FolderIndex = 0;
        EXPECT_EQ(FileItemPath(item, {"c:\\2004.03.15  14.05\\"}), "c:\\2004.03.15  14.05\\" + name);
    }
    TFileItem item;
    item.FolderIndex = 5;
    EXPECT_EQ(FileItemPath(item, {}).substr(0, 1), " ");
}

TEST(FileItem, DurationsOfEmptyAndDamagedRecords) {
    TFileItem item;
    item.Size = 512;
    item.Flags = ItemValid | (4u << ItemFormatShift);
    EXPECT_EQ(GetItemDuration(item), 0.0);
    EXPECT_EQ(GetItemDurationChecked(item), 0.0);
    item.Size = 512 + 8000;
    item.Flags = 4u << ItemFormatShift;  // damaged: counted as mu-law
    EXPECT_NEAR(GetItemDuration(item) * 86400, 1.0, 1e-9);
    EXPECT_NEAR(GetItemDurationChecked(item) * 86400, 2.0, 1e-9);
}

using FileItemComment = test::StationTest;

TEST_F(FileItemComment, OpensTheRecordOnlyWhenItMustAndMendsADamagedItem) {
    installFoundationStrings();
    auto info = test::SampleInfo(4);
    info.Comment = "важно";
    test::WriteRecord(driveC_ / "0315_140509.0103", info, "abc");
    const TFoldersList folders = {"c:\\"};

    TFileItem plain;
    plain.Flags = ItemValid | ItemVoice | (1u << ItemMachineShift) | (3u << ItemChannelShift);
    plain.Start = Local(2004, 3, 15, 14, 5, 9);
    EXPECT_EQ(GetItemComment(plain, folders), "");  // no comment bit: the file is not read

    TFileItem damaged = plain;
    damaged.Flags = (1u << ItemMachineShift) | (3u << ItemChannelShift);
    EXPECT_EQ(GetItemComment(damaged, folders), "важно");
    EXPECT_EQ(damaged.Format(), 4u);
    EXPECT_TRUE(damaged.Flags & ItemVoice);
    EXPECT_FALSE(damaged.Flags & ItemValid);
    EXPECT_EQ(damaged.KeepUntil, Local(2004, 4, 14, 14, 5, 9));
}

}  // namespace
}  // namespace kv
