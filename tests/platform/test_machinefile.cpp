// A mounted folder becomes a remote drive in machine.toml, which keeps what it held.
#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/machinefile.h"
#include "platform/station.h"
#include "support/fixture.h"

namespace kv::sys {
namespace {

// The tests take the root folder as the mounted folder; inside a chroot it is none.
class MachineFile : public test::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        if (!isMountPoint("/")) GTEST_SKIP() << "the root folder is no mount point here (a chroot)";
    }
};

TEST_F(MachineFile, AMountedFolderGetsTheLetterAndTheFileKeepsItsLines) {
    writeMachine("# the station's drives\n[drives.c]\ntype = \"fixed\"\npath = \"drives/c\"\n"
                 "[simulation]\nboards = 2\n");
    ASSERT_TRUE(isMountPoint("/"));
    ASSERT_TRUE(addRemoteDrive('D', "/"));
    const auto text = readBytes(home_ / "machine.toml");
    EXPECT_EQ(text.rfind("# the station's drives\n[drives.c]", 0), 0u);
    const auto* drive = Machine::current().drive('d');
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(drive->type, DriveType::Remote);
    EXPECT_EQ(drive->path, std::filesystem::path("/"));
    EXPECT_EQ(Machine::current().simulation().boards, 2);
    EXPECT_EQ(freeDriveLetters().find('d'), std::string::npos);
}

TEST_F(MachineFile, WithoutAFileTheDefaultDriveStays) {
    ASSERT_TRUE(addRemoteDrive('z', "/"));
    ASSERT_NE(Machine::current().drive('c'), nullptr);
    EXPECT_EQ(Machine::current().drive('c')->type, DriveType::Fixed);
    EXPECT_EQ(Machine::current().drive('c')->path, driveC_);
    EXPECT_EQ(Machine::current().letters(), "cz");
}

TEST_F(MachineFile, RefusalsLeaveTheFileAsItWas) {
    const std::string original = "[drives.c]\npath = \"drives/c\"\n[drives.r]\ntype = \"remote\"\npath = \"/\"\n";
    writeMachine(original);
    struct Case {
        char letter;
        std::filesystem::path folder;
        std::uint32_t error;
    };
    for (const auto& c : {Case{'d', home_, NotReady},               // not a mount point
                          Case{'d', home_ / "nowhere", PathNotFound},
                          Case{'r', "/proc", AlreadyExists},        // the letter is taken
                          Case{'d', "/", AlreadyExists},            // so is the folder
                          Case{'c', "/proc", InvalidDrive},
                          Case{'1', "/proc", InvalidDrive}}) {
        EXPECT_FALSE(addRemoteDrive(c.letter, c.folder)) << c.letter << " " << c.folder;
        EXPECT_EQ(lastError(), c.error) << c.letter << " " << c.folder;
    }
    EXPECT_EQ(readBytes(home_ / "machine.toml"), original);
    writeMachine("[drives.c\n");  // does not parse: never overwritten
    EXPECT_FALSE(addRemoteDrive('d', "/"));
    EXPECT_EQ(lastError(), InvalidParameter);
    EXPECT_EQ(readBytes(home_ / "machine.toml"), "[drives.c\n");
}

}  // namespace
}  // namespace kv::sys
