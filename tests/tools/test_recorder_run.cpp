// The real Recorder on simulated boards: it records, refuses a second copy, and ends in
// order on SIGTERM with every record whole and completed.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/names.h"
#include "foundation/record.h"
#include "platform/fs_fd.h"
#include "platform/instance.h"
#include "platform/station.h"
#include "support/fixture.h"
#include "support/programs.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class RecorderRun : public test::ProgramTest {
protected:
    // Checks that every record on the hard disk reads and is completed; those that read, by
    // their station paths.
    std::uintmax_t recordedBytes() const {
        std::uintmax_t total = 0;
        std::error_code ec;
        for (const auto& file : test::RecordFiles(driveC_)) total += fs::file_size(file, ec);
        return total;
    }
    bool recordingOn(std::chrono::seconds limit) const {
        const auto before = recordedBytes();
        // Two seconds of sound on every channel.
        return test::WaitUntil([&] { return recordedBytes() > before + 16 * 2 * 4000; }, limit);
    }
    std::vector<std::pair<std::string, TFileInfo>> checkCompleted() {
        std::vector<std::pair<std::string, TFileInfo>> records;
        for (const auto& file : test::RecordFiles(driveC_)) {
            const std::string path =
                "c:\\" + file.parent_path().filename().string() + "\\" + file.filename().string();
            TFileInfo info;
            if (!LoadFileInfo(info, path)) {
                ADD_FAILURE() << path << " does not read";
                continue;
            }
            EXPECT_TRUE(CheckFileTimes(info)) << path << ": not completed";
            records.emplace_back(path, info);
        }
        return records;
    }
};

TEST_F(RecorderRun, RecordsRefusesASecondCopyAndEndsInOrderOnSigterm) {
    if (!fs::exists(test::BuiltProgram("Recorder"))) GTEST_SKIP() << "no Recorder built";
    writeMachine(test::SimulatedMachine());
    std::ofstream(home_ / "registry.toml") << test::SixteenChannels();

    test::Child first(test::StartProgram(test::BuiltProgram("Recorder"), home_));
    ASSERT_GT(first.pid(), 0);
    // Sixteen records growing on the hard disk.
    const auto end = std::chrono::steady_clock::now() + 60s;
    bool recording = false;
    while (!recording && std::chrono::steady_clock::now() < end) {
        const auto files = test::RecordFiles(driveC_);
        recording = files.size() == 16 &&
                    std::all_of(files.begin(), files.end(), [](const fs::path& f) {
                        return fs::file_size(f) > HeaderSize + 8000;
                    });
        if (!recording) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(recording) << "no records after a minute";

    test::Child second(test::StartProgram(test::BuiltProgram("Recorder"), home_));
    ASSERT_GT(second.pid(), 0);
    EXPECT_EQ(second.wait(30s), 255) << "a second copy must refuse to run";

    ASSERT_EQ(::kill(first.pid(), SIGTERM), 0);
    EXPECT_EQ(first.wait(60s), 0);

    for (const auto& [path, info] : checkCompleted()) {
        EXPECT_TRUE(info.Archived) << path;
        EXPECT_GT(info.FileSize, HeaderSize + 8000) << path;
    }
}

// Connections that say nothing, to the Recorder's class; how many were made.
std::vector<sys::UniqueFd> idleConnections(const fs::path& home, int count) {
    std::vector<sys::UniqueFd> made;
    const sys::UniqueFd folder(::open((home / ".classes").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path =
        "/proc/self/fd/" + std::to_string(folder.get()) + "/TFormKZ310Recorder";
    std::copy(path.begin(), path.end(), addr.sun_path);
    for (int i = 0; i < count; ++i) {
        sys::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
            made.push_back(std::move(fd));
    }
    return made;
}

TEST_F(RecorderRun, AFloodOfIdleConnectionsNeitherSilencesItNorTakesItsClass) {
    if (!fs::exists(test::BuiltProgram("Recorder"))) GTEST_SKIP() << "no Recorder built";
    if (::geteuid() != 0) GTEST_SKIP() << "running as another account needs root";
    writeMachine(test::SimulatedMachine());
    std::ofstream(home_ / "registry.toml") << test::SixteenChannels();
    fs::permissions(home_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    test::Child recorder(test::StartProgram(test::BuiltProgram("Recorder"), home_));
    ASSERT_GT(recorder.pid(), 0);
    ASSERT_TRUE(test::WaitUntil([] { return sys::findWindow("TFormKZ310Recorder") != 0; }, 60s));
    ASSERT_TRUE(recordingOn(60s));

    // Another account: a thousand connections held open, and the splash's name taken.
    int report[2], release[2];
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t other = ::fork();
    if (other == 0) {
        ::close(report[0]);
        ::close(release[1]);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0)
            _exit(2);
        const auto held = idleConnections(home_, 1000);
        sys::WindowClass squat;
        const int result[2] = {static_cast<int>(held.size()), squat.claim("TFormKZ310SplashScr")};
        [[maybe_unused]] auto n = ::write(report[1], result, sizeof result);
        char byte;
        n = ::read(release[0], &byte, 1);  // holds them until the test is done
        _exit(0);
    }
    ::close(report[1]);
    ::close(release[0]);
    int result[2] = {-1, -1};
    ASSERT_EQ(::read(report[0], result, sizeof result), static_cast<ssize_t>(sizeof result));
    EXPECT_EQ(result[0], 0) << "connections of another account";
    EXPECT_EQ(result[1], 0) << "the splash's name taken by another account";

    // The own account's careless callers are closed after a moment.
    const auto own = idleConnections(home_, 1000);
    EXPECT_EQ(own.size(), 1000u);
    EXPECT_TRUE(sys::pingWindow("TFormKZ310Recorder", 5s));
    EXPECT_TRUE(recordingOn(30s)) << "the flood silenced it";

    ::close(release[1]);
    ::close(report[0]);
    ::waitpid(other, nullptr, 0);
    ASSERT_EQ(::kill(recorder.pid(), SIGTERM), 0);
    EXPECT_EQ(recorder.wait(60s), 0);
}

TEST_F(RecorderRun, ASigtermWhileItStartsEndsItInOrderOnceStarted) {
    // Told to end during the start, it neither tears down what is half built nor forgets
    // the request: it finishes starting, then closes as on any other shutdown.
    if (!fs::exists(test::BuiltProgram("Recorder"))) GTEST_SKIP() << "no Recorder built";
    writeMachine(test::SimulatedMachine());
    std::ofstream(home_ / "registry.toml") << test::SixteenChannels();

    test::Child recorder(test::StartProgram(test::BuiltProgram("Recorder"), home_));
    ASSERT_GT(recorder.pid(), 0);
    // The splash holds its name from before the window is built until the main window holds its.
    // That is a moment only (tens of milliseconds offscreen): look often. A start faster still
    // has the main window hold its name by the next look, and must end in order all the same.
    const auto until = std::chrono::steady_clock::now() + 60s;
    bool starting = false;
    while (!starting && std::chrono::steady_clock::now() < until) {
        starting = sys::findWindow("TFormKZ310SplashScr") != 0 ||
                   sys::findWindow("TFormKZ310Recorder") != 0;
        if (!starting) std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(starting);
    ASSERT_EQ(::kill(recorder.pid(), SIGTERM), 0);
    EXPECT_EQ(recorder.wait(60s), 0) << "it must end by itself, in order";
    checkCompleted();
}

}  // namespace
}  // namespace kv
