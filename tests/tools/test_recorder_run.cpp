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
#include "support/run.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

pid_t Start(const fs::path& home) {
    return test::StartOnStation(std::string(KV_BIN_DIR) + "/Recorder", home);
}

using test::WaitExit;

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
