// Record names, record folders and the record facts kept in file times and attributes.
#include <filesystem>

#include "foundation/names.h"
#include "foundation/strings.h"
#include "platform/filesystem.h"
#include "support/fixture.h"
#include "support/records.h"

namespace kv {
namespace {

using Names = test::StationTest;

TDateTime At(int y, int mo, int d, int h, int mi, int s = 0) {
    return encodeDateTime({y, mo, d, h, mi, s, 0}).value();
}

TEST_F(Names, NamesOfRecordsAndFolders) {
    auto info = test::SampleInfo();
    EXPECT_EQ(RecordFileName(info), "0315_140509.0103");
    EXPECT_EQ(HourFolderName(At(2004, 3, 15, 14, 5, 59)), "2004.03.15  14.05");

    struct Case {
        std::string path;
        TDateTime expected;
    };
    const Case cases[] = {
        {"c:\\2004.03.15  14.05", At(2004, 3, 15, 14, 5)},
        {"c:\\2004.03.15  14.05\\", At(2004, 3, 15, 14, 5)},
        {"c:\\2004.13.15  14.05", 0},
        {"c:\\2004.02.30  14.05", 0},  // a day the month does not have
        {"c:\\2004.03.15", 0},
        {"c:", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(HourFolderTime(c.path), c.expected) << c.path;

    EXPECT_TRUE(IsHourFolderName("2004.03.15  14.05"));
    EXPECT_FALSE(IsHourFolderName("2004.03.15 14.05"));
    EXPECT_FALSE(IsHourFolderName("2004.03.15  14.0x"));
    EXPECT_FALSE(IsHourFolderName("2004.03.15  14.055"));
}

TEST_F(Names, FlagByteAndAttributes) {
    auto info = test::SampleInfo(5);
    info.Comment = "есть";
    EXPECT_EQ(FlagByte(info), 46);
    info.Comment.clear();
    info.DataType = 1;
    info.Compression = 0;
    EXPECT_EQ(FlagByte(info), 0);

    info.Archived = true;
    info.Protected = false;
    EXPECT_EQ(FlagsToAttributes(info, sys::AttrReadOnly | sys::AttrHidden | sys::AttrSystem),
              sys::AttrHidden | sys::AttrSystem | sys::AttrArchive);
    info.Archived = false;
    info.Protected = true;
    EXPECT_EQ(FlagsToAttributes(info, sys::AttrArchive), sys::AttrReadOnly);
}

TEST_F(Names, FileTimesCarryTheHeaderAndAreChecked) {
    auto info = test::SampleInfo(5);
    info.Comment = "к";
    const auto path = test::WriteRecord(driveC_ / "0315_140509.0103", info, "x");
    info.FileName = "c:\\0315_140509.0103";
    ASSERT_TRUE(StoreFileTimes(info, info.FileName));
    EXPECT_TRUE(CheckFileTimes(info));

    sys::FileTimes t;
    ASSERT_TRUE(sys::getFileTimes(info.FileName, t));
    const auto local = fileTimeToCalendar(utcToLocalFileTime(t.lastWrite).value()).value();
    EXPECT_EQ(local.second, 46);
    EXPECT_EQ(local.minute, 5);

    // The start in the header may lie up to a minute from the file time, not more; the file
    // time says 14:05:46 for a start at 14:05:09.
    struct Case {
        double shiftSeconds;
        bool ok;
    };
    for (const Case c : {Case{-22, true}, Case{-24, false}}) {
        auto moved = info;
        moved.Start = info.Start + (c.shiftSeconds) * OneSecond;
        EXPECT_EQ(CheckFileTimes(moved), c.ok) << c.shiftSeconds;
    }
    auto noComment = info;
    noComment.Comment.clear();
    EXPECT_FALSE(CheckFileTimes(noComment));  // the flag says there is one

    // A flag byte of 56 names compression 7.
    auto local56 = local;
    local56.second = 56;
    const auto bad = localFileTimeToUtc(calendarToFileTime(local56).value()).value();
    ASSERT_TRUE(sys::setFileTimes(info.FileName, nullptr, nullptr, &bad));
    EXPECT_FALSE(CheckFileTimes(info));
}

class FolderList : public test::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        driveD_ = home_ / "drives" / "d";
        std::filesystem::create_directories(driveD_);
        writeMachine("[drives.c]\ntype = \"fixed\"\npath = \"" + driveC_.string() +
                     "\"\n[drives.d]\ntype = \"fixed\"\npath = \"" + driveD_.string() + "\"\n");
    }
    // A folder whose creation time is the moment it names.
    static void Folder(const std::string& drive, const std::string& name) {
        const std::string path = drive + ":\\" + name;
        ASSERT_TRUE(sys::createFolder(path)) << path;
        const auto created = localFileTimeToUtc(HourFolderFileTime(name)).value();
        ASSERT_TRUE(sys::setFileTimes(path, &created, nullptr, nullptr));
    }
    std::filesystem::path driveD_;
};

TEST_F(FolderList, KeepsTheRangeAndTheLatestEarlierFolderOfEachDrive) {
    Folder("c", "2004.03.15  08.00");
    Folder("c", "2004.03.15  10.00");
    Folder("c", "2004.03.15  13.00");
    Folder("d", "2004.03.15  09.00");
    Folder("d", "not a folder name");
    ASSERT_TRUE(sys::createFolder("d:\\Undeletable"));

    TFoldersList list;
    BuildFolderList(list, "cd", HourFolderFileTime("2004.03.15  12.00"), 0);
    const TFoldersList expected = {"c:\\2004.03.15  10.00\\", "c:\\2004.03.15  13.00\\",
                                   "d:\\2004.03.15  09.00\\", "d:\\Undeletable\\"};
    EXPECT_EQ(list, expected);

    BuildFolderList(list, "cd", 0, HourFolderFileTime("2004.03.15  09.30"));
    EXPECT_EQ(list, (TFoldersList{"c:\\2004.03.15  08.00\\", "d:\\2004.03.15  09.00\\",
                                  "d:\\Undeletable\\"}));

    BuildFolderList(list, "cdx", 0, 0);  // x is not a drive of this machine
    EXPECT_EQ(list.size(), 5u);
}

}  // namespace
}  // namespace kv
