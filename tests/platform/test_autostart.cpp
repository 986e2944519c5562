#include <cstdlib>
#include <filesystem>

#include "platform/autostart.h"
#include "support/fixture.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

class AutostartTest : public test::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    }
};

TEST_F(AutostartTest, EntryStartsTheProgramFromItsFolderInThisStationAndGoesAway) {
    EXPECT_EQ(sys::autostartEntryFile(), home_ / "config/autostart/kv7000-recorder.desktop");
    EXPECT_FALSE(sys::readAutostart());
    ASSERT_TRUE(sys::writeAutostart("/opt/kv 7000/100%/Recorder"));
    const std::string entry = readBytes(sys::autostartEntryFile());
    EXPECT_NE(entry.find("Path=/opt/kv 7000/100%\n"), std::string::npos);
    EXPECT_EQ(*sys::readAutostart(), "/usr/bin/env \"KV7000_HOME=" + home_.string() +
                                         "\" \"/opt/kv 7000/100%%/Recorder\"");
    ASSERT_TRUE(sys::removeAutostart());
    EXPECT_FALSE(fs::exists(sys::autostartEntryFile()));
    EXPECT_TRUE(sys::removeAutostart());  // gone already: no failure
    EXPECT_FALSE(sys::writeAutostart("Recorder"));  // only a full path starts anything
}

TEST(AutostartQuoting, ReservedCharactersAreEscaped) {
    EXPECT_EQ(sys::desktopQuoted(R"(a"b`c$d\e%f)"), R"("a\"b\`c\$d\\e%%f")");
}

TEST_F(AutostartTest, ASimulatedStationKeepsTheEntryInItsOwnFolder) {
    writeMachine("[simulation]\nsystem = true\n");
    ASSERT_TRUE(sys::writeAutostart("/opt/kv/Recorder"));
    EXPECT_TRUE(fs::exists(home_ / "autostart/kv7000-recorder.desktop"));
    EXPECT_FALSE(fs::exists(home_ / "config/autostart"));
    EXPECT_NE(readBytes(home_ / "system-actions.log").find("autostart on /opt/kv/Recorder"),
              std::string::npos);
}

}  // namespace
}  // namespace kv
