// WatchDog with the real Recorder on simulated boards, its minutes run twelve times as fast:
// a Recorder whose main thread stands still, or that is stopped, is ended and started again
// and records; one that answers again in time is left alone; nothing but this station's
// Recorder is ever watched.
#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "foundation/record.h"
#include "platform/instance.h"
#include "platform/process.h"
#include "support/fixture.h"
#include "support/programs.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* MainClass = "TFormKZ310Recorder";
constexpr double Speed = 12;
// WatchDog's intervals on its clock, in real time here.
constexpr auto Scaled(std::chrono::seconds s) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(s / Speed);
}

// The WatchDog that a Recorder started, 0 while there is none.
pid_t WatchDogOf(pid_t recorder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        if (sys::programOf(pid) != test::BuiltProgram("WatchDog")) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string all((std::istreambuf_iterator<char>(stat)), {});
        const auto close = all.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        pid_t parent = 0;
        std::istringstream(all.substr(close + 2)) >> state >> parent;
        if (parent == recorder && state != 'Z') return pid;
    }
    return 0;
}

bool Alive(pid_t pid) {
    return !sys::waitForExit(pid, 0ms);
}

class WatchDogRun : public test::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        if (!fs::exists(test::BuiltProgram("Recorder"))) GTEST_SKIP() << "no Recorder built";
        writeMachine(test::SimulatedMachine("watchdog_speed = 12\n"));
        std::ofstream(home_ / "registry.toml") << test::SixteenChannels("WatchForHang = 1\n");
    }
    void TearDown() override {
        // In order where it can: a hung main thread answers again, a stopped one goes on.
        // What still runs then, a WatchDog or the Recorder it started again among them, is
        // ended by the fixture.
        std::error_code ec;
        fs::remove(home_ / "simulated-hang.now", ec);
        for (const pid_t pid : {sys::findWindow(MainClass), first_}) {
            if (pid <= 0) continue;
            ::kill(pid, SIGCONT);
            ::kill(pid, SIGTERM);
            sys::waitForExit(pid, 60s);
        }
        ProgramTest::TearDown();
    }

    // Starts the Recorder and waits until it records and its WatchDog watches.
    void startWatched() {
        first_ = test::StartProgram(test::BuiltProgram("Recorder"), home_);
        ASSERT_GT(first_, 0);
        ASSERT_TRUE(test::WaitUntil([&] { return WatchDogOf(first_) != 0; }, 60s)) << "no WatchDog";
        watchdog_ = WatchDogOf(first_);
        ASSERT_TRUE(recordsGrow({})) << "no records";
    }

    // Some record not among before grows past its first second of sound.
    bool recordsGrow(const std::set<fs::path>& before) {
        return test::WaitUntil([&] {
            for (const auto& f : test::RecordFiles(driveC_)) {
                std::error_code ec;
                if (!before.count(f) && fs::file_size(f, ec) > HeaderSize + 8000) return true;
            }
            return false;
        }, 60s);
    }

    // The Recorder's main thread stands still from just after it answered a ping.
    void hangMainThread() {
        writeBytes(home_ / "simulated-hang", "");
        ASSERT_TRUE(test::WaitUntil([&] { return fs::exists(home_ / "simulated-hang.now"); }, 30s));
    }

    pid_t first_ = 0;
    pid_t watchdog_ = 0;
};

enum class Hang { MainThread, Stopped };
void PrintTo(Hang hang, std::ostream* os) {
    *os << (hang == Hang::MainThread ? "main thread blocked" : "stopped with SIGSTOP");
}

class WatchDogHang : public WatchDogRun, public ::testing::WithParamInterface<Hang> {};

TEST_P(WatchDogHang, EndsTheRecorderAndStartsItAgain) {
    ASSERT_NO_FATAL_FAILURE(startWatched());
    const auto files = test::RecordFiles(driveC_);
    const std::set<fs::path> before(files.begin(), files.end());
    if (GetParam() == Hang::MainThread) {
        ASSERT_NO_FATAL_FAILURE(hangMainThread());
    } else {
        ASSERT_EQ(::kill(first_, SIGSTOP), 0);
    }

    // Eleven unanswered checks, ten seconds, and another Recorder holds the window.
    pid_t second = 0;
    ASSERT_TRUE(test::WaitUntil([&] {
        second = sys::findWindow(MainClass);
        return second != 0 && second != first_;
    }, 90s)) << "the Recorder was not started again";
    EXPECT_EQ(test::WaitExit(first_, 10s), -1000 - SIGKILL);
    first_ = 0;
    EXPECT_TRUE(sys::waitForExit(watchdog_, 10s)) << "the old WatchDog stays";
    EXPECT_TRUE(sys::runsProgram(second, test::BuiltProgram("Recorder")));
    EXPECT_TRUE(recordsGrow(before)) << "the new Recorder does not record";
    EXPECT_TRUE(test::WaitUntil([&] { return WatchDogOf(second) != 0; }, 30s))
        << "the new Recorder is not watched";
}

INSTANTIATE_TEST_SUITE_P(, WatchDogHang, ::testing::Values(Hang::MainThread, Hang::Stopped),
                         [](const auto& param) {
                             return param.param == Hang::MainThread ? "MainThreadBlocked" : "Sigstop";
                         });

TEST_F(WatchDogRun, LeavesARecorderThatAnswersAgainAndEndsWithIt) {
    ASSERT_NO_FATAL_FAILURE(startWatched());
    ASSERT_NO_FATAL_FAILURE(hangMainThread());
    const auto began = std::chrono::steady_clock::now();
    // The first check after the hang comes a minute after the last answer, the next ones six
    // seconds apart: at a minute and a half some five checks went unanswered, not eleven.
    std::this_thread::sleep_until(began + Scaled(90s));
    fs::remove(home_ / "simulated-hang.now");
    // Past the time the eleventh unanswered check and the restart would have come.
    std::this_thread::sleep_until(began + Scaled(150s));
    EXPECT_EQ(sys::findWindow(MainClass), first_);
    EXPECT_TRUE(Alive(first_));
    EXPECT_TRUE(Alive(watchdog_));

    // A Recorder that ends in order takes its WatchDog with it (exit code 0).
    ASSERT_EQ(::kill(first_, SIGTERM), 0);
    EXPECT_EQ(test::WaitExit(first_, 60s), 0);
    first_ = 0;
    EXPECT_TRUE(sys::waitForExit(watchdog_, 10s));
}

// Run by hand with its handle: nothing but this station's Recorder window is watched or hit.
TEST_F(WatchDogRun, RefusesAnythingButThisStationsRecorder) {
    sys::WindowClass impostor;  // this test program holds the Recorder's class
    ASSERT_TRUE(impostor.claim(MainClass));
    const std::string self = fmt::format("{:x}", ::getpid());
    const struct {
        std::vector<std::string> args;
        const char* why;
    } cases[] = {
        {{}, "no command line"},
        {{"   "}, "blanks only"},
        {{"xyz"}, "no hexadecimal number"},
        {{fmt::format("{:x}", ::getppid())}, "a process without the window"},
        {{"  " + self}, "the window held by another program than the Recorder"},
    };
    for (const auto& c : cases) {
        const pid_t pid = sys::startFile(test::BuiltProgram("WatchDog"), c.args);
        ASSERT_GT(pid, 0);
        int code = 0;
        ASSERT_TRUE(sys::waitForExit(pid, 30s, &code)) << c.why;
        EXPECT_EQ(code, 255) << c.why;
    }
}

}  // namespace
}  // namespace kv
