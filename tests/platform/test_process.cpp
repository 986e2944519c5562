// Starting and ending programs, and what the layer tells of the system they run on.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/errors.h"
#include "platform/process.h"
#include "platform/station.h"
#include "platform/sysinfo.h"
#include "support/programs.h"

namespace kv::sys {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* EchoVariable = "KV_TEST_ECHO_ARGUMENTS";

// Started by the tests below with EchoVariable naming a file, this program writes there how it
// was started and ends before any test runs: "1" when it leads a session of its own, "1" when
// its output goes to /dev/null, then its arguments after its name, each ended by a zero byte.
[[maybe_unused]] const bool echoed = [] {
    const char* out = std::getenv(EchoVariable);
    if (!out) return false;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string cmdline{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::error_code ec;
    const bool quiet = fs::read_symlink("/proc/self/fd/1", ec) == "/dev/null";
    const std::string part = std::string(out) + ".part";
    {
        std::ofstream file(part, std::ios::binary);
        file << (::getsid(0) == ::getpid() ? '1' : '0') << (quiet ? '1' : '0')
             << cmdline.substr(cmdline.find('\0') + 1);
    }
    fs::rename(part, out, ec);  // the test sees the whole file or none
    std::_Exit(0);
}();

class Process : public test::ProgramTest {
protected:
    // Starts this test program again as an echo of its arguments, and returns what it wrote.
    std::string echo(const std::vector<std::string>& args, bool byName) {
        const auto out = home_ / "arguments";
        ::setenv(EchoVariable, out.c_str(), 1);
        const pid_t pid = byName ? startProgram(fs::read_symlink("/proc/self/exe").filename(), args)
                                 : startSelf(args);
        ::unsetenv(EchoVariable);
        EXPECT_GT(pid, 0) << lastErrorText();
        int code = -1;
        EXPECT_TRUE(waitForExit(pid, 20s, &code));
        EXPECT_EQ(code, 0);
        return readBytes(out);
    }
};

TEST_F(Process, ArgumentsArriveAsTheyAreWithoutAShell) {
    const std::vector<std::string> args{"plain", "two words; rm -rf ~", "", "$HOME", "*", "'\""};
    std::string expected = "11";
    for (const auto& arg : args) expected += arg + '\0';
    EXPECT_EQ(echo(args, false), expected);
    EXPECT_EQ(echo({"by name"}, true), std::string("11by name") + '\0');
}

TEST_F(Process, OnlyExecutablesBesideTheProgramStartByName) {
    EXPECT_EQ(startProgram("NoSuchProgram"), 0);
    EXPECT_EQ(lastError(), FileNotFound);
    EXPECT_EQ(startProgram("../bin/sleep"), 0);
    EXPECT_EQ(lastError(), InvalidName);
    EXPECT_EQ(startFile("sleep"), 0);  // a bare name is never looked up
    EXPECT_EQ(lastError(), FileNotFound);
    writeBytes(home_ / "not-executable", "#!/bin/sh\n");
    EXPECT_EQ(startFile(home_ / "not-executable"), 0);
    EXPECT_EQ(lastError(), AccessDenied);
}

TEST_F(Process, OnlyAVerifiedProcessIsEnded) {
    const fs::path sleep = "/bin/sleep";
    const pid_t pid = startFile(sleep, {"30"});
    ASSERT_GT(pid, 0) << lastErrorText();
    EXPECT_TRUE(runsProgram(pid, sleep));

    // The pid as another program would see it after a reuse: refused, and it runs on.
    EXPECT_FALSE(endProcess(pid, programFile("Recorder")));
    EXPECT_EQ(lastError(), AccessDenied);
    EXPECT_FALSE(endProcess(pid, "/bin/true"));
    EXPECT_FALSE(waitForExit(pid, 50ms));
    EXPECT_EQ(lastError(), Timeout);

    ASSERT_TRUE(endProcess(pid, fs::canonical(sleep))) << lastErrorText();
    int code = 0;
    EXPECT_TRUE(waitForExit(pid, 5s, &code));
    EXPECT_EQ(code, 128 + SIGKILL);
    EXPECT_FALSE(endProcess(pid, sleep));  // gone (or someone else's by now)
    EXPECT_TRUE(waitForExit(pid, 0ms));
}

TEST_F(Process, MemoryFiguresAreConsistent) {
    const auto m = memoryStatus();
    EXPECT_GT(m.totalPhysical, 0u);
    EXPECT_GT(m.availablePhysical, 0u);
    EXPECT_LE(m.availablePhysical, m.totalPhysical);
    EXPECT_GE(m.totalPageFile, m.totalPhysical);
    EXPECT_GE(m.availablePageFile, m.availablePhysical);
    EXPECT_LE(m.availablePageFile, m.totalPageFile);
    EXPECT_GT(m.availableVirtual, 0u);
    EXPECT_LT(m.availableVirtual, m.totalVirtual);
}

TEST_F(Process, VersionAndSystem) {
    const auto& v = programVersion();
    EXPECT_EQ(v.product, "KV7000");
    EXPECT_EQ(v.version, std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
                             std::to_string(v.patch));
    EXPECT_GE(v.major, 1);
    EXPECT_FALSE(systemVersion().empty());
    const auto problem = unsupportedSystem();
    EXPECT_FALSE(problem) << *problem;
}

TEST_F(Process, ASimulatedScreenSaverIsLogged) {
    writeMachine("[simulation]\nsystem = true\n");
    ASSERT_TRUE(setScreenSaver(true));
    ASSERT_TRUE(setScreenSaver(false));
    const auto log = readBytes(home_ / "system-actions.log");
    const auto on = log.find(" screen saver on\n");
    ASSERT_NE(on, std::string::npos) << log;
    EXPECT_NE(log.find(" screen saver off\n", on), std::string::npos) << log;
}

}  // namespace
}  // namespace kv::sys
