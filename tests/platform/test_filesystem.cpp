#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/file.h"
#include "platform/filesystem.h"
#include "support/fixture.h"

namespace kv::sys {
namespace {

namespace fs = std::filesystem;

constexpr FileTime Year2004 = 127'237'000'000'000'000;  // March 2004, in 100 ns since 1601
constexpr FileTime OneSecond = 10'000'000;

std::vector<std::string> names(const std::vector<DirEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.name);
    return out;
}

FileTime statTime(const struct statx_timestamp& t) {
    return static_cast<FileTime>(t.tv_sec + 11'644'473'600) * OneSecond + t.tv_nsec / 100;
}

class Filesystem : public test::StationTest {};

TEST_F(Filesystem, UnmarkedFileHasArchiveAndItsBirthTime) {
    writeBytes(driveC_ / "f", "abc");
    fs::create_directory(driveC_ / "d");
    EXPECT_EQ(getAttributes("c:\\f"), AttrArchive);
    EXPECT_EQ(getAttributes("c:\\d"), AttrDirectory);
    struct statx st {};
    ASSERT_EQ(::statx(AT_FDCWD, (driveC_ / "f").c_str(), 0, STATX_BTIME | STATX_MTIME, &st), 0);
    FileTimes times;
    ASSERT_TRUE(getFileTimes("c:\\f", times));
    const auto& birth = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;
    EXPECT_EQ(times.creation, statTime(birth));
    EXPECT_EQ(times.lastWrite, statTime(st.stx_mtime));
    EXPECT_EQ(getAttributes("c:\\missing"), InvalidAttributes);
    EXPECT_EQ(lastError(), FileNotFound);
    EXPECT_EQ(getAttributes("c:\\no\\missing"), InvalidAttributes);
    EXPECT_EQ(lastError(), PathNotFound);
}

TEST_F(Filesystem, AttributesAndCreationLiveInDosAttrib) {
    writeBytes(driveC_ / "f", "abc");
    ASSERT_TRUE(setAttributes("c:\\f", AttrReadOnly | AttrHidden | AttrDirectory));
    const FileTime creation = Year2004 + 1234567;
    ASSERT_TRUE(setFileTimes("c:\\f", &creation, nullptr, nullptr));
    EXPECT_EQ(getAttributes("c:\\f"), AttrReadOnly | AttrHidden);

    unsigned char raw[64];
    const ssize_t n = ::getxattr((driveC_ / "f").c_str(), "user.DOSATTRIB", raw, sizeof raw);
    ASSERT_EQ(n, 24);
    const unsigned char expected[24] = {0x00, 0x00, 0x05, 0x00, 0x05, 0x00, 0x00, 0x00,
                                        0x11, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,
                                        0x87, 0x26, 0x5C, 0x9B, 0x60, 0x09, 0xC4, 0x01};
    EXPECT_EQ(std::vector<unsigned char>(raw, raw + 24),
              std::vector<unsigned char>(expected, expected + 24));

    ASSERT_TRUE(setAttributes("c:\\f", 0));
    EXPECT_EQ(getAttributes("c:\\f"), AttrNormal);
    FileTimes times;
    ASSERT_TRUE(getFileTimes("c:\\f", times));
    EXPECT_EQ(times.creation, creation) << "attributes keep the creation time";
}

TEST_F(Filesystem, TimesRoundTripAlsoOnReadOnlyFile) {
    writeBytes(driveC_ / "f", "abc");
    ASSERT_TRUE(setAttributes("c:\\f", AttrReadOnly));
    const FileTime creation = Year2004, access = Year2004 + 5 * OneSecond + 100,
                   write = Year2004 + 9 * OneSecond + 7;
    ASSERT_TRUE(setFileTimes("c:\\f", &creation, &access, &write));
    FileTimes times;
    ASSERT_TRUE(getFileTimes("c:\\f", times));
    EXPECT_EQ(times.creation, creation);
    EXPECT_EQ(times.lastAccess, access);
    EXPECT_EQ(times.lastWrite, write);
    const FileTime later = write + OneSecond;
    ASSERT_TRUE(setFileTimes("c:\\f", nullptr, nullptr, &later));
    ASSERT_TRUE(getFileTimes("c:\\f", times));
    EXPECT_EQ(times.creation, creation);
    EXPECT_EQ(times.lastAccess, access);
    EXPECT_EQ(times.lastWrite, later);
    EXPECT_EQ(getAttributes("c:\\f"), AttrReadOnly);
    EXPECT_EQ(readBytes(driveC_ / "f"), "abc");
}

TEST_F(Filesystem, MasksAreCaseInsensitiveAndNamesSorted) {
    for (const char* name : {"0315_140509.0103", "0315_140510.0103", "0315_140509.wav", "README",
                             "b.txt", "A.TXT", "Запись.0103"})
        writeBytes(driveC_ / "day" / name, "x");
    fs::create_directory(driveC_ / "day" / "sub.d");
    const struct {
        const char* pattern;
        std::vector<std::string> expected;
    } cases[] = {
        {"c:\\day\\*.0103", {"0315_140509.0103", "0315_140510.0103", "Запись.0103"}},
        {"c:\\day\\0315_14050?.*", {"0315_140509.0103", "0315_140509.wav"}},
        {"c:\\day\\*.txt", {"A.TXT", "b.txt"}},
        {"c:/day/readme.*", {"README"}},
        {"c:\\day\\ЗАП*", {"Запись.0103"}},
        {"c:\\day\\*.*",
         {"0315_140509.0103", "0315_140509.wav", "0315_140510.0103", "A.TXT", "README", "b.txt",
          "sub.d", "Запись.0103"}},
        {"c:\\day\\nothing*", {}},
    };
    for (const auto& c : cases) {
        std::vector<DirEntry> entries;
        ASSERT_TRUE(findFiles(c.pattern, entries)) << c.pattern;
        EXPECT_EQ(names(entries), c.expected) << c.pattern;
    }
    std::vector<DirEntry> entries;
    EXPECT_FALSE(findFiles("c:\\nowhere\\*", entries));
    EXPECT_EQ(lastError(), PathNotFound);
}

TEST_F(Filesystem, SearchFillsSizeAttributesAndTimes) {
    writeBytes(driveC_ / "d" / "rec", "12345");
    fs::create_directory(driveC_ / "d" / "sub");
    fs::create_symlink("/etc/passwd", driveC_ / "d" / "link");
    const FileTime creation = Year2004, write = Year2004 + OneSecond;
    ASSERT_TRUE(setFileTimes("c:\\d\\rec", &creation, nullptr, &write));
    ASSERT_TRUE(setAttributes("c:\\d\\rec", AttrReadOnly | AttrArchive));
    std::vector<DirEntry> entries;
    ASSERT_TRUE(findFiles("c:\\d\\*", entries));
    ASSERT_EQ(names(entries), (std::vector<std::string>{"rec", "sub"}))
        << "symbolic links are not shown";
    EXPECT_EQ(entries[0].size, 5u);
    EXPECT_EQ(entries[0].attributes, AttrReadOnly | AttrArchive);
    EXPECT_EQ(entries[0].times.creation, creation);
    EXPECT_EQ(entries[0].times.lastWrite, write);
    FileTimes times;
    ASSERT_TRUE(getFileTimes("c:\\d\\rec", times));
    EXPECT_EQ(entries[0].times.lastAccess, times.lastAccess);
    EXPECT_TRUE(entries[1].isDirectory());
    EXPECT_EQ(entries[1].attributes, AttrDirectory);
}

TEST_F(Filesystem, MatchMaskTable) {
    const struct {
        const char* name;
        const char* mask;
        bool match;
    } cases[] = {
        {"abc", "*", true},      {"abc", "a?c", true},     {"abc", "a?", false},
        {"abc", "*c", true},     {"abc", "*.*", true},     {"a.b.c", "*.c", true},
        {"a.b", "*.c", false},   {"ABC", "abc", true},     {"ё", "Ё", true},
        {"яя", "?", false},      {"яя", "??", true},       {"", "*", true},
        {"abc", "*b*b*", false}, {"abcbd", "*b*b*", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matchMask(c.name, c.mask), c.match) << c.name << " " << c.mask;
}

TEST_F(Filesystem, DeleteAndRemoveRefusals) {
    writeBytes(driveC_ / "d" / "ro", "x");
    ASSERT_TRUE(setAttributes("c:\\d\\ro", AttrReadOnly));
    EXPECT_FALSE(deleteFile("c:\\d\\ro"));
    EXPECT_EQ(lastError(), AccessDenied);
    EXPECT_FALSE(removeFolder("c:\\d"));
    EXPECT_EQ(lastError(), DirNotEmpty);
    EXPECT_FALSE(deleteFile("c:\\d"));
    EXPECT_EQ(lastError(), AccessDenied);
    EXPECT_FALSE(deleteFile("c:\\d\\gone"));
    EXPECT_EQ(lastError(), FileNotFound);
    ASSERT_TRUE(setAttributes("c:\\d\\ro", AttrArchive));
    EXPECT_TRUE(deleteFile("c:\\d\\ro"));
    EXPECT_TRUE(removeFolder("c:\\d"));
    EXPECT_FALSE(folderExists("c:\\d"));
}

TEST_F(Filesystem, FoldersAndRenames) {
    EXPECT_TRUE(createFolder("c:\\new"));
    EXPECT_FALSE(createFolder("c:\\new"));
    EXPECT_EQ(lastError(), AlreadyExists);
    EXPECT_FALSE(createFolder("c:\\a\\b"));
    EXPECT_EQ(lastError(), PathNotFound);
    writeMachine(
        "[drives.c]\npath = \"drives/c\"\n[drives.e]\ntype = \"removable\"\npath = \"e\"\n");
    EXPECT_FALSE(createFolder("e:\\"));
    EXPECT_FALSE(createFolder("e:\\x"));
    EXPECT_FALSE(fs::exists(home_ / "e")) << "a removable root is never created";

    writeBytes(driveC_ / "one", "1");
    writeBytes(driveC_ / "two", "2");
    EXPECT_FALSE(renameFile("c:\\one", "c:\\two"));
    EXPECT_EQ(lastError(), AlreadyExists);
    EXPECT_TRUE(renameFile("c:\\one", "c:\\new\\three"));
    EXPECT_TRUE(fileExists("c:\\new\\three"));
    EXPECT_FALSE(fileExists("c:\\new"));
    EXPECT_TRUE(folderExists("c:\\new"));
    EXPECT_EQ(fileSize("c:\\new\\three"), 1);
    const auto space = diskSpace("c:\\");
    EXPECT_GT(space.totalBytes, 0);
    EXPECT_GE(space.totalBytes, space.freeBytes);
}

class Copy : public test::StationTest {
protected:
    void SetUp() override {
        test::StationTest::SetUp();
        writeBytes(driveC_ / "src", std::string(3 << 20, 's'));
        writeBytes(driveC_ / "out" / "dst", "earlier");
    }
    std::vector<std::string> outFolder() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(driveC_ / "out"))
            out.push_back(e.path().filename());
        return out;
    }
};

TEST_F(Copy, CopiesDataTimesAndAttributes) {
    const FileTime creation = Year2004, write = Year2004 + 3 * OneSecond;
    ASSERT_TRUE(setFileTimes("c:\\src", &creation, nullptr, &write));
    ASSERT_TRUE(setAttributes("c:\\src", AttrReadOnly | AttrArchive));
    std::uint64_t last = 0, total = 0;
    ASSERT_TRUE(copyFile("c:\\src", "c:\\out\\dst", false, [&](std::uint64_t d, std::uint64_t t) {
        last = d;
        total = t;
        return true;
    })) << lastError();
    EXPECT_EQ(total, 3u << 20);
    EXPECT_EQ(last, total);
    EXPECT_EQ(readBytes(driveC_ / "out" / "dst"), std::string(3 << 20, 's'));
    EXPECT_EQ(getAttributes("c:\\out\\dst"), AttrReadOnly | AttrArchive);
    FileTimes times;
    ASSERT_TRUE(getFileTimes("c:\\out\\dst", times));
    EXPECT_EQ(times.creation, creation);
    EXPECT_EQ(times.lastWrite, write);
    EXPECT_EQ(outFolder(), std::vector<std::string>{"dst"});
}

TEST_F(Copy, RefusalsAndCancelLeaveTheEarlierDestination) {
    EXPECT_FALSE(copyFile("c:\\src", "c:\\out\\dst", true));
    EXPECT_EQ(lastError(), FileExists);

    int calls = 0;
    EXPECT_FALSE(copyFile("c:\\src", "c:\\out\\dst", false,
                          [&](std::uint64_t, std::uint64_t) { return ++calls < 3; }));
    EXPECT_EQ(lastError(), Cancelled);
    EXPECT_EQ(lastError(), 1223u);

    ASSERT_TRUE(setAttributes("c:\\out\\dst", AttrReadOnly));
    EXPECT_FALSE(copyFile("c:\\src", "c:\\out\\dst", false));
    EXPECT_EQ(lastError(), AccessDenied);
    ASSERT_TRUE(setAttributes("c:\\out\\dst", AttrArchive));
    {
        File held = File::open("c:\\out\\dst", OpenMode::Read);
        EXPECT_FALSE(copyFile("c:\\src", "c:\\out\\dst", false));
        EXPECT_EQ(lastError(), SharingViolation);
    }
    EXPECT_FALSE(copyFile("c:\\missing", "c:\\out\\dst", false));
    EXPECT_EQ(lastError(), FileNotFound);

    EXPECT_EQ(readBytes(driveC_ / "out" / "dst"), "earlier");
    EXPECT_EQ(outFolder(), std::vector<std::string>{"dst"}) << "no temporary is left behind";
}

}  // namespace
}  // namespace kv::sys
