// Volumes of removable drives: folder drives everywhere, block devices on a loop device made
// from an image in the test's own folder (root only).
#include <fmt/format.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/volume.h"
#include "platform/volume_detail.h"
#include "platform/volume_state.h"
#include "support/hungdrive.h"
#include "support/fixture.h"
#include "support/run.h"

namespace kv::sys {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class FolderVolume : public test::StationTest {
protected:
    void SetUp() override {
        test::StationTest::SetUp();
        writeMachine(
            "[drives.c]\npath = \"drives/c\"\n"
            "[drives.e]\ntype = \"removable\"\npath = \"media/e\"\n");
        medium_ = home_ / "media" / "e";
        fs::create_directories(medium_.parent_path());
    }

    VolumeInfo read() {
        VolumeInfo info;
        EXPECT_TRUE(readVolume('e', info)) << lastErrorText();
        return info;
    }

    fs::path medium_;
};

TEST_F(FolderVolume, PresentWhileTheFolderExists) {
    EXPECT_FALSE(mediumPresent('e'));
    VolumeInfo info;
    EXPECT_FALSE(readVolume('E', info));
    EXPECT_EQ(lastError(), NotReady);
    EXPECT_EQ(volumeSpace('e').totalBytes, -1);
    EXPECT_FALSE(fs::exists(medium_)) << "a query must not create the drive's root";

    fs::create_directory(medium_);  // an insertion
    EXPECT_TRUE(mediumPresent('e'));
    const auto first = read();
    EXPECT_NE(first.serial, 0u);
    EXPECT_EQ(first.label, "");
    EXPECT_EQ(read().serial, first.serial) << "the serial is kept in the medium";
    EXPECT_GT(volumeSpace('e').totalBytes, 0);
    EXPECT_TRUE(lockMedium('e'));
    EXPECT_TRUE(unlockMedium('e'));
    EXPECT_TRUE(flushVolume('e'));

    // Another folder put there is another medium.
    fs::rename(medium_, home_ / "media" / "other");
    fs::create_directory(medium_);
    EXPECT_NE(read().serial, first.serial);
}

TEST_F(FolderVolume, EjectSetsTheMediumAsideAndItComesBack) {
    fs::create_directory(medium_);
    writeBytes(medium_ / "0315_140509.0103", "sound");
    const auto before = read();

    ASSERT_TRUE(ejectMedium('e')) << lastErrorText();
    EXPECT_FALSE(mediumPresent('e'));
    EXPECT_FALSE(loadMedium('e'));
    EXPECT_EQ(lastError(), NotReady);
    EXPECT_FALSE(fs::exists(medium_));
    const auto aside = namesIn(medium_.parent_path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0], fmt::format("e.ejected-{:08X}", before.serial));

    fs::rename(medium_.parent_path() / aside[0], medium_);
    EXPECT_TRUE(loadMedium('e'));
    EXPECT_TRUE(mediumPresent('e'));
    EXPECT_EQ(read().serial, before.serial);
    EXPECT_EQ(readBytes(medium_ / "0315_140509.0103"), "sound");

    // Ejecting the same medium twice does not overwrite what was set aside the first time.
    ASSERT_TRUE(ejectMedium('e'));
    fs::copy(medium_.parent_path() / aside[0], medium_, fs::copy_options::recursive);
    ASSERT_TRUE(ejectMedium('e'));
    EXPECT_EQ(namesIn(medium_.parent_path()),
              (std::vector<std::string>{aside[0], aside[0] + "-2"}));
}

TEST_F(FolderVolume, FormatEmptiesTheFolderAndRelabelsIt) {
    EXPECT_FALSE(formatVolume('e', "АРХИВ"));
    EXPECT_EQ(lastError(), NotReady);
    EXPECT_FALSE(fs::exists(medium_)) << "format does not insert a medium";

    fs::create_directory(medium_);
    writeBytes(medium_ / "2004.03.15  14.05" / "0315_140509.0103", "sound");
    writeBytes(medium_ / ".hidden", "x");
    const fs::path outside = home_ / "media" / "beside";
    writeBytes(outside, "kept");
    fs::create_directory_symlink(home_ / "drives" / "c", medium_ / "link");
    writeBytes(home_ / "drives" / "c" / "keep", "kept");
    const auto before = read();

    ASSERT_TRUE(canFormat('e'));
    ASSERT_TRUE(formatVolume('e', "АРХИВ 2004")) << lastErrorText();
    EXPECT_TRUE(fs::is_directory(medium_));
    EXPECT_EQ(namesIn(medium_), std::vector<std::string>{volume::folder::InfoName});
    const auto after = read();
    EXPECT_EQ(after.label, "АРХИВ 2004");
    EXPECT_NE(after.serial, before.serial);
    EXPECT_EQ(readBytes(outside), "kept");
    EXPECT_EQ(readBytes(home_ / "drives" / "c" / "keep"), "kept")
        << "a link is removed, not followed";

    // A label the medium cannot hold is refused before anything is erased.
    writeBytes(medium_ / "record", "sound");
    EXPECT_FALSE(formatVolume('e', "TWELVE CHARS"));
    EXPECT_EQ(lastError(), InvalidName);
    EXPECT_FALSE(errorText(InvalidName).empty());
    EXPECT_EQ(readBytes(medium_ / "record"), "sound");
    EXPECT_EQ(read().label, "АРХИВ 2004");
}

TEST_F(FolderVolume, ANewLabelKeepsSerialAndContents) {
    EXPECT_FALSE(setVolumeLabel('e', "АРХИВ"));
    EXPECT_EQ(lastError(), NotReady);
    fs::create_directory(medium_);
    writeBytes(medium_ / "record", "sound");
    const auto before = read();
    ASSERT_TRUE(setVolumeLabel('e', "-n АРХИВ")) << lastErrorText();
    EXPECT_EQ(read().label, "-n АРХИВ");
    EXPECT_EQ(read().serial, before.serial);
    EXPECT_EQ(readBytes(medium_ / "record"), "sound");
    EXPECT_FALSE(setVolumeLabel('e', "a/b"));
    EXPECT_EQ(lastError(), InvalidName);
    EXPECT_EQ(read().label, "-n АРХИВ");
    EXPECT_FALSE(setVolumeLabel('c', "X")) << "a fixed drive keeps its volume";
}

TEST_F(FolderVolume, OnlyRemovableDrivesChangeMedia) {
    writeBytes(driveC_ / "record", "sound");
    EXPECT_FALSE(formatVolume('c', "X"));
    EXPECT_EQ(lastError(), NotSupported);
    EXPECT_FALSE(ejectMedium('c'));
    EXPECT_FALSE(loadMedium('c'));
    EXPECT_FALSE(canFormat('c'));
    EXPECT_EQ(readBytes(driveC_ / "record"), "sound");
    EXPECT_TRUE(mediumPresent('c'));
    EXPECT_TRUE(lockMedium('c'));
    VolumeInfo info;
    EXPECT_TRUE(readVolume('c', info));
    EXPECT_FALSE(fs::exists(driveC_ / volume::folder::InfoName)) << "a fixed drive is not written";

    EXPECT_FALSE(mediumPresent('q'));
    EXPECT_EQ(lastError(), InvalidDrive);
    EXPECT_FALSE(formatVolume('q', ""));
    EXPECT_EQ(lastError(), InvalidDrive);
    EXPECT_EQ(driveKind('E'), DriveType::Removable);
}

TEST_F(FolderVolume, DamagedVolumeFileMakesANewMedium) {
    fs::create_directory(medium_);
    writeBytes(medium_ / volume::folder::InfoName, "serial=zz\n");
    const auto info = read();
    EXPECT_NE(info.serial, 0u);
    EXPECT_EQ(read().serial, info.serial);
}

TEST_F(FolderVolume, WatchReportsArrivalAndRemoval) {
    MediumWatch watch;
    EXPECT_TRUE(watch.poll().empty());
    fs::create_directory(medium_);
    auto changes = watch.poll();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].letter, 'e');
    EXPECT_TRUE(changes[0].present);
    EXPECT_TRUE(watch.poll().empty());
    ASSERT_TRUE(ejectMedium('e'));
    changes = watch.poll();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_FALSE(changes[0].present);
}

TEST(VolumeLabel, RulesOfFatAndExfat) {
    struct Case {
        const char* label;
        bool fat;
        bool exfat;
    };
    const Case cases[] = {
        {"", true, true},
        {"ARCHIVE 01", true, true},
        {"ABCDEFGHIJK", true, true},     // 11
        {"ABCDEFGHIJKL", false, false},  // 12
        {"АРХИВ", false, true},          // Cyrillic: exFAT only
        {"АБВГДЕЖЗИЙК", false, true},    // 11 UTF-16 units, 22 bytes
        {"АБВГДЕЖЗИЙКЛ", false, false},
        {"\xF0\x9F\x8E\xB5 SOUND 123", false, false},  // 2 units + 10
        {"A.B", false, true},
        {"A+B", false, true},
        {"A/B", false, false},
        {"A\"B", false, false},
        {"-n x", true, true},         // an option-like label is only a label
        {"$(rm -rf x)", true, true},  // harmless: no shell ever sees it
        {"A\nB", false, false},
        {"A\tB", false, false},
        {"TRAIL ", false, false},
        {"\xC3", false, false},          // cut UTF-8
        {"\xED\xA0\x80", false, false},  // a surrogate
    };
    for (const auto& c : cases) {
        EXPECT_EQ(validVolumeLabel(c.label, LabelRules::Fat), c.fat) << c.label;
        EXPECT_EQ(validVolumeLabel(c.label, LabelRules::Exfat), c.exfat) << c.label;
    }
}

TEST(VolumeSerial, IdsReduceToTheirLastEightHexDigits) {
    EXPECT_EQ(volume::serialFromId("A567-AB87"), 0xA567AB87u);
    EXPECT_EQ(volume::serialFromId("0123456789ABCDEF"), 0x89ABCDEFu);  // NTFS: the low half
    EXPECT_EQ(volume::serialFromId("3e6be9de-8139-11d1-9106-a43f08d823a6"), 0x08D823A6u);
    EXPECT_EQ(volume::serialFromId(""), 0u);
}

// The serial number in the boot sector of an image, at the offset its file system keeps it.
std::uint32_t serialInImage(const fs::path& image, std::streamoff offset) {
    std::ifstream in(image, std::ios::binary);
    in.seekg(offset);
    unsigned char bytes[4] = {};
    in.read(reinterpret_cast<char*>(bytes), 4);
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

constexpr std::streamoff ExfatSerialOffset = 100;
constexpr std::streamoff Fat16SerialOffset = 39;

// A removable drive e on a loop device over an image of the test's own, mounted at media/e.
class DeviceVolume : public test::StationTest {
protected:
    void SetUp() override {
        test::StationTest::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "loop devices and mounting need root";
        if (::access("/dev/loop-control", F_OK) != 0) GTEST_SKIP() << "no /dev/loop-control";
        image_ = home_ / "disk.img";
        mountPoint_ = home_ / "media" / "e";
        fs::create_directories(mountPoint_);
        if (!test::RunTool({"truncate", "-s", "32M", image_.string()})) GTEST_SKIP() << "truncate failed";
        const auto loop = test::RunTool({"losetup", "--find", "--show", image_.string()}, true);
        if (!loop || loop->empty()) GTEST_SKIP() << "no free loop device";
        loop_ = *loop;
        writeMachine("[drives.e]\ntype = \"removable\"\npath = \"media/e\"\ndevice = \"" + loop_ +
                     "\"\n");
    }

    void TearDown() override {
        if (!mountPoint_.empty() && volume::mountAt(mountPoint_)) {
            if (::umount2(mountPoint_.c_str(), 0) != 0) ::umount2(mountPoint_.c_str(), MNT_DETACH);
        }
        if (!loop_.empty()) test::RunTool({"losetup", "--detach", loop_});
        test::StationTest::TearDown();
    }

    // Makes a file system on the image's loop device; skips when its program is missing.
    bool makeFileSystem(std::vector<std::string> argv) {
        if (volume::findProgram(argv[0]).empty()) return false;
        argv.push_back(loop_);
        return test::RunTool(argv).has_value();
    }

    VolumeInfo read() {
        VolumeInfo info;
        EXPECT_TRUE(readVolume('e', info)) << lastErrorText();
        return info;
    }

    fs::path image_;
    fs::path mountPoint_;
    std::string loop_;
};

TEST_F(DeviceVolume, LoadReadEjectAndLoadAgain) {
    if (!makeFileSystem({"mkfs.exfat", "-L", "FIRST"})) GTEST_SKIP() << "no mkfs.exfat";
    EXPECT_FALSE(mediumPresent('e')) << "an empty mount point is no medium";
    EXPECT_EQ(volumeSpace('e').totalBytes, -1);

    ASSERT_TRUE(loadMedium('e')) << lastErrorText();
    EXPECT_TRUE(mediumPresent('e'));
    const auto info = read();
    EXPECT_EQ(info.label, "FIRST");
    EXPECT_EQ(info.fileSystem, "exfat");
    EXPECT_EQ(info.serial, serialInImage(image_, ExfatSerialOffset));
    const auto space = volumeSpace('e');
    EXPECT_GT(space.totalBytes, 16 << 20);
    EXPECT_LE(space.totalBytes, 32 << 20);
    EXPECT_TRUE(lockMedium('e')) << "a loop device has no lock: " << lastErrorText();
    EXPECT_TRUE(unlockMedium('e'));
    writeBytes(mountPoint_ / "record", "sound");
    EXPECT_TRUE(flushVolume('e'));

    ASSERT_TRUE(ejectMedium('e')) << lastErrorText();
    EXPECT_FALSE(mediumPresent('e'));
    EXPECT_FALSE(volume::mountAt(mountPoint_).has_value());
    VolumeInfo none;
    EXPECT_FALSE(readVolume('e', none));
    EXPECT_EQ(lastError(), NotReady);

    ASSERT_TRUE(loadMedium('e')) << lastErrorText();
    EXPECT_EQ(read().serial, info.serial);
    EXPECT_EQ(readBytes(mountPoint_ / "record"), "sound");
    EXPECT_TRUE(loadMedium('e')) << "loading a loaded medium changes nothing";
}

TEST_F(DeviceVolume, FormatGivesANewSerialAndTheLabel) {
    if (!makeFileSystem({"mkfs.exfat", "-L", "OLD"})) GTEST_SKIP() << "no mkfs.exfat";
    ASSERT_TRUE(loadMedium('e')) << lastErrorText();
    writeBytes(mountPoint_ / "record", "sound");
    const auto before = read();

    EXPECT_FALSE(formatVolume('e', "ДВЕНАДЦАТЬ12"));
    EXPECT_EQ(lastError(), InvalidName);
    EXPECT_TRUE(mediumPresent('e')) << "a refused label leaves the medium as it was";
    EXPECT_EQ(readBytes(mountPoint_ / "record"), "sound");

    ASSERT_TRUE(canFormat('e'));
    ASSERT_TRUE(formatVolume('e', "-L АРХИВ")) << lastErrorText();
    EXPECT_TRUE(mediumPresent('e'));
    const auto after = read();
    EXPECT_EQ(after.label, "-L АРХИВ");
    EXPECT_EQ(after.fileSystem, "exfat");
    EXPECT_NE(after.serial, before.serial);
    EXPECT_FALSE(fs::exists(mountPoint_ / "record"));
}

// The label is outside input: one that looks like an option is taken as a label.
class DeviceLabel : public DeviceVolume {
protected:
    void Relabel(const std::vector<std::string>& mkfs, const std::string& label) {
        if (!makeFileSystem(mkfs)) GTEST_SKIP() << "no " << mkfs[0];
        if (!loadMedium('e') && lastError() == DeviceNotConnected)
            GTEST_SKIP() << "this kernel cannot mount " << mkfs[0];
        ASSERT_TRUE(mediumPresent('e')) << lastErrorText();
        writeBytes(mountPoint_ / "record", "sound");
        const auto before = read();
        ASSERT_TRUE(setVolumeLabel('e', label)) << lastErrorText();
        EXPECT_TRUE(mediumPresent('e'));
        EXPECT_EQ(read().label, label);
        EXPECT_EQ(read().serial, before.serial);
        EXPECT_EQ(readBytes(mountPoint_ / "record"), "sound");
        ASSERT_TRUE(setVolumeLabel('e', "")) << lastErrorText();
        EXPECT_EQ(read().label, "");
        EXPECT_FALSE(setVolumeLabel('e', "TWELVE CHARS"));
        EXPECT_EQ(lastError(), InvalidName);
    }
};

TEST_F(DeviceLabel, ExfatTakesALabelThatLooksLikeAnOption) {
    Relabel({"mkfs.exfat", "-L", "OLD"}, "-L АРХИВ");
}

TEST_F(DeviceLabel, FatTakesALabelThatLooksLikeAnOption) { Relabel({"mkfs.vfat", "-n", "OLD"}, "-R 7"); }

// A disk without a file system is one to format; one that is merely not mounted is not.
TEST_F(DeviceVolume, OnlyABlankDiskIsOneToFormat) {
    if (volume::findProgram("mkfs.exfat").empty()) GTEST_SKIP() << "no mkfs.exfat";
    EXPECT_TRUE(mediumBlank('e'));
    EXPECT_FALSE(mediumPresent('e'));
    ASSERT_TRUE(canFormat('e'));
    ASSERT_TRUE(formatVolume('e', "НОВЫЙ")) << lastErrorText();
    EXPECT_TRUE(mediumPresent('e')) << "a formatted disk is mounted";
    EXPECT_EQ(read().label, "НОВЫЙ");
    ASSERT_TRUE(ejectMedium('e'));
    EXPECT_FALSE(mediumBlank('e')) << "an unmounted disk with a file system is for loading";
    EXPECT_FALSE(mediumBlank('c'));
}

TEST_F(DeviceVolume, FatKeepsItsSerialAndItsStricterLabels) {
    if (!makeFileSystem({"mkfs.vfat", "-i", "1A2B3C4D", "-n", "DISK 2"}))
        GTEST_SKIP() << "no mkfs.vfat";
    VolumeInfo info;
    ASSERT_TRUE(volume::probe(loop_, info)) << lastErrorText();
    EXPECT_EQ(info.fileSystem, "vfat");
    EXPECT_EQ(info.label, "DISK 2");
    EXPECT_EQ(info.serial, 0x1A2B3C4Du);
    EXPECT_EQ(info.serial, serialInImage(image_, Fat16SerialOffset));

    // The rules follow the medium's file system: FAT holds no Cyrillic label.
    EXPECT_FALSE(formatVolume('e', "АРХИВ"));
    EXPECT_EQ(lastError(), InvalidName);
    ASSERT_TRUE(volume::probe(loop_, info));
    EXPECT_EQ(info.serial, 0x1A2B3C4Du) << "a refused format must not touch the device";
}

}  // namespace
}  // namespace kv::sys

namespace kv::sys {
namespace {

// A drive whose file system stops answering: every call on it blocks while its driver is
// stopped. The probe answers for it without blocking anyone, says it does not answer, and
// answers again once the driver goes on.
class HungVolume : public test::StationTest {
protected:
    void SetUp() override {
        test::StationTest::SetUp();
        std::string why;
        if (!drive_.Mount(home_ / "e.img", home_ / "media" / "e", why)) GTEST_SKIP() << why;
        writeMachine("[drives.c]\npath = \"drives/c\"\n[drives.e]\ntype = \"removable\"\npath = \"" +
                     (home_ / "media" / "e").string() + "\"\n");
    }
    test::HungDrive drive_;
};

template <typename F>
std::chrono::milliseconds timed(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

TEST_F(HungVolume, TheProbeSaysTheDriveDoesNotAnswerAndNobodyWaitsOnIt) {
    const auto healthy = freshDriveState('e', std::chrono::seconds(5));
    ASSERT_TRUE(healthy.known && healthy.answering && healthy.present && healthy.volumeRead);
    EXPECT_GT(healthy.space.totalBytes, 0);
    MediumWatch watch;

    drive_.Stop();
    DriveState state = driveState('e');
    std::chrono::milliseconds slowest{0};
    const auto deadline = std::chrono::steady_clock::now() + ProbeTimeout + std::chrono::seconds(10);
    while (state.answering && std::chrono::steady_clock::now() < deadline) {
        slowest = std::max({slowest, timed([&] { state = freshDriveState('e', std::chrono::milliseconds(300)); }),
                            timed([&] { EXPECT_TRUE(watch.poll().empty()) << "a hung drive has not gone"; }),
                            timed([&] { EXPECT_EQ(driveLabel('e'), healthy.volume.label); })});
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(drive_.Mounted()) << "the image was unmounted under the test";
    EXPECT_FALSE(state.answering) << "the drive must be seen not to answer";
    EXPECT_LT(slowest.count(), 1000) << "a call waited on the hung drive";
    EXPECT_TRUE(state.present) << "the last answer stays until a new one comes";
    EXPECT_LT(timed([&] { state = freshDriveState('e', std::chrono::milliseconds(300)); }).count(), 50)
        << "a probe out for long is not waited for";

    drive_.Resume();
    for (int i = 0; i < 100 && !(state.known && state.answering); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        state = freshDriveState('e', std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(state.answering && state.present);
    EXPECT_TRUE(watch.poll().empty()) << "the disk that was there has not come again";
}

}  // namespace
}  // namespace kv::sys
