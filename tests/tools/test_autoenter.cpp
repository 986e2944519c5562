// Autoenter against a scratch copy of a system's account files: never this machine's.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/autologon.h"
#include "platform/process.h"
#include "support/programs.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
namespace logon = sys::logon;

class AutoenterTest : public test::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        root_ = home_ / "scratch-root";
        writeBytes(root_ / "etc/passwd", "root:x:0:0:root:/root:/bin/bash\n");
        writeBytes(root_ / "etc/group", "root:x:0:\nsudo:x:27:\n");
        writeBytes(root_ / "etc/shadow", "root:*:19000:0:99999:7:::\n");
        writeBytes(root_ / "etc/gshadow", "root:*::\nsudo:*::\n");
        fs::create_directories(root_ / "etc/lightdm");
    }

    int Run(std::vector<std::string> args, const std::string& input = {}) {
        args.insert(args.begin(), {"--root", root_.string()});
        const pid_t pid = sys::startFileWithInput(fs::path(KV_BIN_DIR) / "Autoenter", args, input);
        int code = -1;
        EXPECT_GT(pid, 0);
        EXPECT_TRUE(sys::waitForExit(pid, std::chrono::minutes(1), &code));
        return code;
    }

    std::string Read(const char* file) { return readBytes(root_ / "etc" / file); }

    fs::path root_;
};

TEST_F(AutoenterTest, CreatesAMissingAdministratorAndLogsItInUntilSwitchedOff) {
    if (::geteuid() != 0) GTEST_SKIP() << "creating an account in a scratch root needs root";
    ASSERT_EQ(Run({"on", "kvoperator"}, "Sekret-42\n"), logon::Done);
    EXPECT_NE(Read("passwd").find("kvoperator:x:"), std::string::npos);
    EXPECT_NE(Read("passwd").find(logon::AccountComment), std::string::npos);
    EXPECT_NE(Read("group").find("sudo:x:27:kvoperator"), std::string::npos);
    const std::string shadow = Read("shadow");
    EXPECT_NE(shadow.find("kvoperator:$y$"), std::string::npos);  // a hash, set from the input
    EXPECT_EQ(shadow.find("Sekret-42"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(root_ / "home/kvoperator"));
    EXPECT_EQ(logon::autologinUser(root_), "kvoperator");

    // The account is there now: no password is needed, and the one it has stays.
    ASSERT_EQ(Run({"on", "kvoperator"}), logon::Done);
    EXPECT_EQ(Read("shadow"), shadow);

    ASSERT_EQ(Run({"off"}), logon::Done);
    EXPECT_FALSE(fs::exists(logon::dropInFile(root_)));
    EXPECT_NE(Read("passwd").find("kvoperator"), std::string::npos);  // the account stays
}

TEST_F(AutoenterTest, RefusesWhatItCannotDoAndWritesNothing) {
    const std::string passwd = Read("passwd");
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int result;
    } cases[] = {
        {{"on", "root:x:0:0::/:/bin/sh"}, "x\n", logon::BadName},
        {{"on", "../../etc/evil"}, "x\n", logon::BadName},
        {{"on", "-o"}, "x\n", logon::BadName},
        {{"on", "Ivanov"}, "x\n", logon::BadName},
        {{"on", "newcomer"}, "", logon::AccountNotCreated},  // a new account needs a password
        {{"on"}, "", logon::BadUsage},
        {{"switch", "root"}, "", logon::BadUsage},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(c.args, c.input), c.result) << c.args.back();
        EXPECT_EQ(Read("passwd"), passwd) << c.args.back();
        EXPECT_FALSE(fs::exists(logon::dropInFile(root_))) << c.args.back();
    }
    fs::remove_all(root_ / "etc/lightdm");
    EXPECT_EQ(Run({"on", "root"}), logon::NoLightDm);
    EXPECT_EQ(Run({"off"}), logon::Done);  // nothing to take back
}

// Whoever can plant a link under the root must not steer the drop-in elsewhere: a link on the
// way is refused, a link in the drop-in's own place is replaced by the file.
TEST_F(AutoenterTest, WritesUnderItsRootWithoutFollowingLinks) {
    if (::geteuid() != 0) GTEST_SKIP() << "Autoenter's account checks need root";
    const auto outside = home_ / "outside";
    fs::create_directories(outside);
    writeBytes(outside / "victim", "keep\n");
    struct Case {
        const char* what;
        fs::path link, target;
        int on;
    } cases[] = {
        {"the folder of the drop-in", root_ / "etc/lightdm/lightdm.conf.d", outside,
         logon::DropInNotWritten},
        {"the drop-in itself", logon::dropInFile(root_), outside / "victim", logon::Done},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root_ / "etc/lightdm/lightdm.conf.d");
        fs::create_directories(c.link.parent_path());
        fs::create_symlink(c.target, c.link);
        EXPECT_EQ(Run({"on", "root"}), c.on);
        EXPECT_EQ(readBytes(outside / "victim"), "keep\n");
        EXPECT_FALSE(fs::exists(outside / logon::DropInName));
        EXPECT_EQ(Run({"off"}), logon::Done);
        EXPECT_EQ(readBytes(outside / "victim"), "keep\n");
    }
    EXPECT_FALSE(fs::exists(logon::dropInFile(root_)));
}

}  // namespace
}  // namespace kv
