#include <unistd.h>

#include <filesystem>

#include "platform/errors.h"
#include "platform/station.h"
#include "support/fixture.h"

namespace kv::sys {
namespace {

namespace fs = std::filesystem;

class Station : public test::StationTest {};

TEST_F(Station, WithoutMachineFileThereIsOneFixedDriveC) {
    EXPECT_EQ(stationFolder(), home_);
    EXPECT_EQ(stationFile("DiskLog.dat"), home_ / "DiskLog.dat");
    const auto& machine = Machine::current();
    EXPECT_EQ(machine.letters(), "c");
    ASSERT_NE(machine.drive('C'), nullptr);
    EXPECT_EQ(machine.drive('c')->path, driveC_);
    EXPECT_EQ(machine.drive('c')->type, DriveType::Fixed);
    EXPECT_EQ(machine.port("COM1"), "/dev/ttyS0");
    EXPECT_EQ(machine.port("com4"), "/dev/ttyS3");
    EXPECT_EQ(machine.port("COM5"), "");
    EXPECT_FALSE(machine.problem());
    EXPECT_TRUE(fs::exists(programFolder() / fs::read_symlink("/proc/self/exe").filename()));
}

TEST_F(Station, MachineFileDescribesDrivesPortsAndSimulation) {
    writeMachine(R"(
[drives.C]
path = "records"
[drives.e]
type = "removable"
path = "/media/archive"
device = "/dev/sdb1"
[ports]
com1 = "/dev/ttyUSB0"
[simulation]
boards = 4
system = true
)");
    const auto& machine = Machine::current();
    EXPECT_EQ(machine.letters(), "ce");
    EXPECT_EQ(machine.drive('c')->path, home_ / "records");
    const auto* e = machine.drive('E');
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, DriveType::Removable);
    EXPECT_EQ(e->path, "/media/archive");
    EXPECT_EQ(e->device, "/dev/sdb1");
    EXPECT_EQ(machine.port("COM1"), "/dev/ttyUSB0");
    EXPECT_EQ(machine.port("COM2"), "/dev/ttyS1");
    EXPECT_EQ(machine.simulation().boards, 4);
    EXPECT_TRUE(machine.simulation().system);
}

TEST_F(Station, BrokenMachineFileIsReportedWithItsLineAndDefaultsHold) {
    const struct {
        const char* toml;
        int line;
    } cases[] = {
        {"[drives.c]\npath = \"/x\"\n[ports\n", 3},
        {"[drives.c]\ntype = \"floppy\"\npath = \"/x\"\n", 2},
        {"[drives.cd]\npath = \"/x\"\n", 1},
    };
    for (const auto& c : cases) {
        writeMachine(c.toml);
        const auto& machine = Machine::current();
        ASSERT_TRUE(machine.problem()) << c.toml;
        EXPECT_EQ(machine.problem()->line, c.line) << c.toml;
        EXPECT_EQ(machine.problem()->file, (home_ / "machine.toml").string());
        EXPECT_EQ(machine.letters(), "c");
        EXPECT_EQ(machine.drive('c')->path, driveC_);
    }
}

TEST_F(Station, StationPathsResolveUnderTheirDrive) {
    writeMachine(
        "[drives.c]\npath = \"drives/c\"\n[drives.e]\ntype = \"removable\"\npath = \"e\"\n");
    const struct {
        const char* path;
        fs::path expected;
    } cases[] = {
        {"c:\\2004.03.15  14.05\\0315_140509.0103",
         driveC_ / "2004.03.15  14.05" / "0315_140509.0103"},
        {"C:/2004.03.15  14.05/Name.0103", driveC_ / "2004.03.15  14.05" / "Name.0103"},
        {"c:\\", driveC_},
        {"c:\\a\\\\b\\.\\c\\", driveC_ / "a" / "b" / "c"},
        {"E:\\x", home_ / "e" / "x"},
        {"/var/tmp/a..b", "/var/tmp/a..b"},
        {"relative\\name", "relative\\name"},
    };
    for (const auto& c : cases) {
        const auto resolved = resolvePath(c.path);
        ASSERT_TRUE(resolved) << c.path;
        EXPECT_EQ(*resolved, c.expected) << c.path;
    }
}

TEST_F(Station, PathsThatWouldLeaveTheDriveAreRefused) {
    fs::create_directories(driveC_ / "real");
    fs::create_directory_symlink("/etc", driveC_ / "link");
    fs::create_symlink("/etc/passwd", driveC_ / "real" / "file");
    const struct {
        const char* path;
        std::uint32_t error;
    } cases[] = {
        {"c:\\..\\..\\etc", InvalidName},  {"c:\\real\\..\\..", InvalidName},
        {"c:/real/../x", InvalidName},     {"c:\\real\\d:\\x", InvalidName},
        {"c:\\link\\passwd", InvalidName}, {"c:\\real\\file", InvalidName},
        {"q:\\x", InvalidDrive},           {"", PathNotFound},
    };
    for (const auto& c : cases) {
        setLastError(Ok);
        EXPECT_FALSE(resolvePath(c.path)) << c.path;
        EXPECT_EQ(lastError(), c.error) << c.path;
    }
}

}  // namespace
}  // namespace kv::sys
