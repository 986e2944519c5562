#include <string>

#include "platform/errors.h"
#include "platform/file.h"
#include "platform/filesystem.h"
#include "support/fixture.h"

namespace kv::sys {
namespace {

class FileTest : public test::StationTest {};

TEST_F(FileTest, WritesReadsAndKeepsPosition) {
    File file = File::open("c:\\rec.0103", OpenMode::CreateNew, {.writeThrough = true});
    ASSERT_TRUE(file) << lastError();
    EXPECT_EQ(file.hostPath(), (driveC_ / "rec.0103").string());
    ASSERT_TRUE(file.write("header..", 8));
    ASSERT_TRUE(file.writeAt("HE", 2, 0));
    EXPECT_EQ(file.position(), 8);
    EXPECT_EQ(file.size(), 8);
    ASSERT_TRUE(file.seek(2));
    char buffer[16] = {};
    EXPECT_EQ(file.read(buffer, sizeof buffer), 6);
    EXPECT_EQ(std::string(buffer, 6), "ader..");
    EXPECT_EQ(file.readAt(buffer, 4, 0), 4);
    EXPECT_EQ(std::string(buffer, 4), "HEad");
    EXPECT_EQ(file.read(buffer, sizeof buffer), 0);
    ASSERT_TRUE(file.truncate(3));
    EXPECT_TRUE(file.sync());
    File moved = std::move(file);
    EXPECT_FALSE(file.valid());
    EXPECT_TRUE(moved.close());
    EXPECT_EQ(readBytes(driveC_ / "rec.0103"), "HEa");
}

TEST_F(FileTest, OpenModesAndTheirFailures) {
    writeBytes(driveC_ / "old", "keep");
    EXPECT_FALSE(File::open("c:\\old", OpenMode::CreateNew));
    EXPECT_EQ(lastError(), FileExists);
    EXPECT_TRUE(File::open("c:\\old", OpenMode::OpenAlways));
    EXPECT_EQ(readBytes(driveC_ / "old"), "keep");
    EXPECT_TRUE(File::open("c:\\old", OpenMode::CreateAlways));
    EXPECT_EQ(readBytes(driveC_ / "old"), "");
    EXPECT_FALSE(File::open("c:\\missing", OpenMode::Read));
    EXPECT_EQ(lastError(), FileNotFound);
    EXPECT_FALSE(File::open("c:\\no folder\\x", OpenMode::CreateAlways));
    EXPECT_EQ(lastError(), PathNotFound);
    EXPECT_FALSE(File::open("c:\\", OpenMode::Read));
    EXPECT_EQ(lastError(), AccessDenied);
}

// The tests run as root too, where permission bits stop nothing: the attribute must.
TEST_F(FileTest, ReadOnlyFileOpensOnlyForReading) {
    writeBytes(driveC_ / "ro", "sound");
    ASSERT_TRUE(setAttributes("c:\\ro", AttrReadOnly));
    for (OpenMode mode : {OpenMode::ReadWrite, OpenMode::CreateAlways, OpenMode::OpenAlways}) {
        setLastError(Ok);
        EXPECT_FALSE(File::open("c:\\ro", mode));
        EXPECT_EQ(lastError(), AccessDenied);
    }
    EXPECT_TRUE(File::open("c:\\ro", OpenMode::Read));
    EXPECT_EQ(readBytes(driveC_ / "ro"), "sound");
}

TEST_F(FileTest, OpenFileCannotBeDeletedUntilEveryHandleCloses) {
    File first = File::open("c:\\busy", OpenMode::CreateNew);
    File second = File::open("c:\\busy", OpenMode::Read);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(isOpenByStation((driveC_ / "busy").string()));
    EXPECT_FALSE(deleteFile("c:\\busy"));
    EXPECT_EQ(lastError(), SharingViolation);
    first.close();
    EXPECT_FALSE(deleteFile("c:\\busy"));
    second = File();
    EXPECT_FALSE(isOpenByStation("c:\\busy"));
    EXPECT_TRUE(deleteFile("c:\\busy"));
}

TEST_F(FileTest, FullDiskIsDiskFull) {
    File full = File::open("/dev/full", OpenMode::ReadWrite);
    ASSERT_TRUE(full) << lastError();
    EXPECT_FALSE(full.write("x", 1));
    EXPECT_EQ(lastError(), DiskFull);
}

}  // namespace
}  // namespace kv::sys
