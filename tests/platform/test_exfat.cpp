// The same facts on a volume without extended attributes: an exFAT image of the test's own,
// mounted through FUSE. Needs root and /dev/fuse; skipped otherwise.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/file.h"
#include "platform/filesystem.h"
#include "support/fixture.h"
#include "support/run.h"

extern char** environ;

namespace kv::sys {
namespace {

namespace fs = std::filesystem;

constexpr const char* ImageSize = "64M";
constexpr const char* StoreName = ".kv7000-attributes";
constexpr FileTime Year2004 = 127'237'000'000'000'000;
constexpr FileTime TwoSeconds = 20'000'000;  // exFAT keeps access times to 2 s


class Exfat : public test::StationTest {
protected:
    void SetUp() override {
        test::StationTest::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "mounting an exFAT image needs root";
        if (::access("/dev/fuse", F_OK) != 0) GTEST_SKIP() << "no /dev/fuse";
        const auto image = (home_ / "exfat.img").string();
        mount_ = home_ / "mnt";
        fs::create_directory(mount_);
        if (!test::RunTool({"truncate", "-s", ImageSize, image}) || !test::RunTool({"mkfs.exfat", image}))
            GTEST_SKIP() << "cannot make an exFAT image (truncate, mkfs.exfat)";
        // As root the FUSE driver wants a block device: the image gets a loop device.
        const auto loop = test::RunTool({"losetup", "--find", "--show", image}, true);
        if (!loop || loop->empty()) GTEST_SKIP() << "no loop device for the image";
        loop_ = *loop;
        if (!test::RunTool({"mount.exfat-fuse", loop_, mount_.string()}))
            GTEST_SKIP() << "mount.exfat-fuse failed";
        mounted_ = true;
        writeMachine(
            "[drives.c]\npath = \"drives/c\"\n[drives.e]\ntype = \"removable\"\npath = \"" +
            mount_.string() + "\"\n");
    }

    void TearDown() override {
        if (mounted_ && !test::RunTool({"fusermount", "-u", mount_.string()}))
            test::RunTool({"umount", "-l", mount_.string()});
        if (!loop_.empty()) test::RunTool({"losetup", "--detach", loop_});
        test::StationTest::TearDown();
    }

    std::vector<std::string> listed(const std::string& pattern) {
        std::vector<DirEntry> entries;
        EXPECT_TRUE(findFiles(pattern, entries)) << lastError();
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.name);
        return out;
    }

    fs::path mount_;
    std::string loop_;
    bool mounted_ = false;
};

TEST_F(Exfat, AttributesRoundTripThroughTheHiddenFile) {
    ASSERT_TRUE(createFolder("e:\\day")) << lastError();
    writeBytes(mount_ / "day" / "rec.0103", "sound");
    writeBytes(mount_ / "day" / "other.0103", "x");
    EXPECT_EQ(getAttributes("e:\\day\\rec.0103"), AttrArchive);
    ASSERT_TRUE(setAttributes("e:\\day\\rec.0103", AttrReadOnly | AttrArchive)) << lastError();
    const FileTime creation = Year2004 + 1234567;
    ASSERT_TRUE(setFileTimes("e:\\day\\rec.0103", &creation, nullptr, nullptr)) << lastError();
    EXPECT_TRUE(fs::exists(mount_ / "day" / StoreName));
    EXPECT_EQ(getAttributes("e:\\day\\rec.0103"), AttrReadOnly | AttrArchive);
    EXPECT_EQ(getAttributes("e:\\day\\other.0103"), AttrArchive);

    std::vector<DirEntry> entries;
    ASSERT_TRUE(findFiles("e:\\day\\*", entries));
    ASSERT_EQ(entries.size(), 2u) << "the hidden file is never listed";
    EXPECT_EQ(entries[0].name, "other.0103");
    EXPECT_EQ(entries[1].name, "rec.0103");
    EXPECT_EQ(entries[1].attributes, AttrReadOnly | AttrArchive);
    EXPECT_EQ(entries[1].times.creation, creation);
}

// A record's completion gives the creation and last-write times and leaves the access time
// out; the FUSE driver once took that as leave the last write too, and said it had set it.
TEST_F(Exfat, EveryMixOfGivenTimesTakes) {
    struct Given {
        bool creation, access, write;
    };
    const Given cases[] = {{true, true, true},  {true, false, true}, {false, false, true},
                           {false, true, false}, {true, false, false}, {false, true, true}};
    const FileTime creation = Year2004 + 1234567, access = Year2004 + 5 * TwoSeconds,
                   write = Year2004 + 7 * TwoSeconds;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "creation " << c.creation << ", access " << c.access
                                          << ", write " << c.write);
        const std::string name = "rec" + std::to_string(n++);
        writeBytes(mount_ / name, "sound");
        const std::string path = "e:\\" + name;
        // Stored at first, or the creation time would be the volume's own, which follows the
        // last write where it keeps no birth time.
        const FileTime earlier = creation - 864'000'000'000;
        ASSERT_TRUE(setFileTimes(path, &earlier, nullptr, nullptr));
        FileTimes before;
        ASSERT_TRUE(getFileTimes(path, before));
        ASSERT_TRUE(setFileTimes(path, c.creation ? &creation : nullptr, c.access ? &access : nullptr,
                                 c.write ? &write : nullptr))
            << lastError();
        FileTimes after;
        ASSERT_TRUE(getFileTimes(path, after));
        EXPECT_EQ(after.creation, c.creation ? creation : before.creation);
        EXPECT_EQ(after.lastAccess, c.access ? access : before.lastAccess);
        EXPECT_EQ(after.lastWrite, c.write ? write : before.lastWrite);
    }
}

TEST_F(Exfat, ReadOnlyRefusesDeleteAndWrite) {
    writeBytes(mount_ / "ro", "keep");
    ASSERT_TRUE(setAttributes("e:\\ro", AttrReadOnly));
    EXPECT_FALSE(deleteFile("e:\\ro"));
    EXPECT_EQ(lastError(), AccessDenied);
    EXPECT_FALSE(File::open("e:\\ro", OpenMode::ReadWrite));
    EXPECT_EQ(lastError(), AccessDenied);
    EXPECT_EQ(readBytes(mount_ / "ro"), "keep");
    {
        ASSERT_TRUE(setAttributes("e:\\ro", AttrArchive));
        File open = File::open("e:\\ro", OpenMode::Read);
        EXPECT_FALSE(deleteFile("e:\\ro"));
        EXPECT_EQ(lastError(), SharingViolation);
    }
    EXPECT_TRUE(deleteFile("e:\\ro"));
}

// Facts go by name: a new file of a deleted one's name, or a renamed file, must not mix them up.
TEST_F(Exfat, FactsFollowRenamesAndDieWithTheirFile) {
    ASSERT_TRUE(createFolder("e:\\a") && createFolder("e:\\b"));
    writeBytes(mount_ / "a" / "rec", "1");
    ASSERT_TRUE(setAttributes("e:\\a\\rec", AttrReadOnly | AttrHidden));
    ASSERT_TRUE(renameFile("e:\\a\\rec", "e:\\b\\moved")) << lastError();
    EXPECT_EQ(getAttributes("e:\\b\\moved"), AttrReadOnly | AttrHidden);
    EXPECT_FALSE(fs::exists(mount_ / "a" / StoreName)) << "an empty store is removed";

    ASSERT_TRUE(setAttributes("e:\\b\\moved", AttrArchive));
    const FileTime creation = Year2004;
    ASSERT_TRUE(setFileTimes("e:\\b\\moved", &creation, nullptr, nullptr));
    ASSERT_TRUE(deleteFile("e:\\b\\moved"));
    File fresh = File::open("e:\\b\\moved", OpenMode::CreateNew);
    ASSERT_TRUE(fresh);
    FileTimes times;
    ASSERT_TRUE(getFileTimes("e:\\b\\moved", times));
    EXPECT_NE(times.creation, creation);
}

TEST_F(Exfat, FolderHoldingOnlyTheHiddenFileCanBeRemoved) {
    ASSERT_TRUE(createFolder("e:\\day"));
    writeBytes(mount_ / "day" / "rec", "x");
    ASSERT_TRUE(setAttributes("e:\\day\\rec", AttrHidden));
    EXPECT_FALSE(removeFolder("e:\\day"));
    EXPECT_EQ(lastError(), DirNotEmpty);
    // Removed behind the station's back, so the store stays with its stale line.
    fs::remove(mount_ / "day" / "rec");
    ASSERT_TRUE(fs::exists(mount_ / "day" / StoreName));
    EXPECT_EQ(listed("e:\\day\\*"), std::vector<std::string>{});
    EXPECT_TRUE(removeFolder("e:\\day")) << lastError();
    EXPECT_FALSE(fs::exists(mount_ / "day"));
}

TEST_F(Exfat, CopyThatFillsTheDiskLeavesNothingBehind) {
    writeBytes(mount_ / "dst", "earlier");
    writeBytes(driveC_ / "big", std::string(80 << 20, 'b'));
    EXPECT_FALSE(copyFile("c:\\big", "e:\\dst", false));
    EXPECT_EQ(lastError(), DiskFull);
    EXPECT_EQ(readBytes(mount_ / "dst"), "earlier");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(mount_)) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"dst"});

    writeBytes(driveC_ / "small", "new");
    const FileTime creation = Year2004;
    ASSERT_TRUE(setFileTimes("c:\\small", &creation, nullptr, nullptr));
    ASSERT_TRUE(setAttributes("c:\\small", AttrReadOnly));
    ASSERT_TRUE(copyFile("c:\\small", "e:\\dst", false)) << lastError();
    EXPECT_EQ(readBytes(mount_ / "dst"), "new");
    EXPECT_EQ(getAttributes("e:\\dst"), AttrReadOnly);
    FileTimes times, source;
    ASSERT_TRUE(getFileTimes("e:\\dst", times));
    ASSERT_TRUE(getFileTimes("c:\\small", source));
    EXPECT_EQ(times.creation, creation);
    EXPECT_LT(source.lastWrite - times.lastWrite, TwoSeconds) << "exFAT keeps 2 s";
}

}  // namespace
}  // namespace kv::sys
