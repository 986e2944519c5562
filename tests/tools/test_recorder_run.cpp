// The real Recorder on simulated boards: it records, refuses a second copy, and ends in
// order on SIGTERM with every record whole and completed.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/names.h"
#include "foundation/record.h"
#include "platform/station.h"
#include "support/fixture.h"

extern char** environ;

namespace kv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

pid_t Start(const fs::path& home) {
    const std::string program = std::string(KV_BIN_DIR) + "/Recorder";
    std::vector<std::string> env = {"KV7000_HOME=" + home.string(), "QT_QPA_PLATFORM=offscreen"};
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("KV7000_HOME=", 0) != 0 && v.rfind("QT_QPA_PLATFORM=", 0) != 0) env.push_back(v);
    }
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const auto log = (home / "recorder.log").string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::optional<int> WaitExit(pid_t pid, std::chrono::seconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
        }
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

std::vector<fs::path> RecordFiles(const fs::path& drive) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& f : fs::recursive_directory_iterator(drive, ec)) {
        if (f.is_regular_file() && f.path().filename().string().rfind(".kv7000", 0) != 0) {
            files.push_back(f.path());
        }
    }
    return files;
}

using RecorderRun = test::StationTest;

TEST_F(RecorderRun, RecordsRefusesASecondCopyAndEndsInOrderOnSigterm) {
    if (!fs::exists(std::string(KV_BIN_DIR) + "/Recorder")) GTEST_SKIP() << "no Recorder built";
    writeMachine("[drives.c]\ntype = \"fixed\"\npath = \"drives/c\"\n[simulation]\nboards = 4\nsystem = true\n");
    std::ofstream(home_ / "registry.toml") << [] {
        std::string t = "[Software.Harkwell.\"Recorder 1\"]\nNumberOfBoards = 4\n";
        for (int b = 0; b < 4; ++b)
            for (int c = 0; c < 4; ++c)
                t += "[Software.Harkwell.\"Recorder 1\".Board" + std::to_string(b) + ".Channel" +
                     std::to_string(c) + "]\nStartByLevel = 0\n";
        return t;
    }();

    const pid_t first = Start(home_);
    ASSERT_GT(first, 0);
    // Sixteen records growing on the hard disk.
    const auto end = std::chrono::steady_clock::now() + 60s;
    bool recording = false;
    while (!recording && std::chrono::steady_clock::now() < end) {
        const auto files = RecordFiles(driveC_);
        recording = files.size() == 16 &&
                    std::all_of(files.begin(), files.end(), [](const fs::path& f) {
                        return fs::file_size(f) > HeaderSize + 8000;
                    });
        if (!recording) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(recording) << "no records after a minute";

    const pid_t second = Start(home_);
    ASSERT_GT(second, 0);
    EXPECT_EQ(WaitExit(second, 30s), 255) << "a second copy must refuse to run";

    ASSERT_EQ(::kill(first, SIGTERM), 0);
    EXPECT_EQ(WaitExit(first, 60s), 0);

    for (const auto& file : RecordFiles(driveC_)) {
        const std::string path =
            "c:\\" + file.parent_path().filename().string() + "\\" + file.filename().string();
        TFileInfo info;
        ASSERT_TRUE(LoadFileInfo(info, path)) << path;
        EXPECT_TRUE(CheckFileTimes(info)) << path << ": not completed";
        EXPECT_TRUE(info.Archived) << path;
        EXPECT_GT(info.FileSize, HeaderSize + 8000) << path;
    }
}

}  // namespace
}  // namespace kv
