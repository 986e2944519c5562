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
    EXPECT_EQ(sys::autostartProgram(), fs::path("/opt/kv 7000/100%/Recorder"));
    ASSERT_TRUE(sys::removeAutostart());
    EXPECT_FALSE(fs::exists(sys::autostartEntryFile()));
    EXPECT_TRUE(sys::removeAutostart());  // gone already: no failure
    EXPECT_FALSE(sys::writeAutostart("Recorder"));  // only a full path starts anything
}

TEST(AutostartQuoting, ReservedCharactersAreEscaped) {
    EXPECT_EQ(sys::desktopQuoted(R"(a"b`c$d\e%f)"), R"("a\"b\`c\$d\\e%%f")");
}

// The entry's lines as the desktop reads them: an Exec argument is quoted, then the whole value
// is escaped as a string, so a backslash in the path is four; Path is a string value. Read back,
// the entry names the very program.
TEST_F(AutostartTest, AwkwardProgramPathsSurviveTheEntry) {
    struct Case {
        std::string program, exec, path;
    } cases[] = {
        {"/opt/kv/Recorder", R"("/opt/kv/Recorder")", "Path=/opt/kv"},
        {R"(/opt/a\b/Recorder)", R"("/opt/a\\\\b/Recorder")", R"(Path=/opt/a\\b)"},
        {R"(/opt/"q" $x `y` 5%/Recorder)", R"("/opt/\\"q\\" \\$x \\`y\\` 5%%/Recorder")",
         R"(Path=/opt/"q" $x `y` 5%)"},
        {"/opt/tab\there/Recorder", "\"/opt/tab\\there/Recorder\"", "Path=/opt/tab\\there"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        ASSERT_TRUE(sys::writeAutostart(c.program));
        const std::string entry = readBytes(sys::autostartEntryFile());
        // After the station folder's setting, which the entry carries in a test.
        EXPECT_NE(entry.find("\" " + c.exec + "\n"), std::string::npos) << entry;
        EXPECT_NE(entry.find("\n" + c.path + "\n"), std::string::npos) << entry;
        EXPECT_EQ(sys::autostartProgram(), fs::path(c.program));
    }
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
