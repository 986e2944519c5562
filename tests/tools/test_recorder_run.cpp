// The real Recorder on simulated boards: it records, refuses a second copy, and ends in
// order on SIGTERM with every record whole and completed.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/names.h"
#include "foundation/record.h"
#include "platform/station.h"
#include "support/fixture.h"
#include "support/programs.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using RecorderRun = test::StationTest;

TEST_F(RecorderRun, RecordsRefusesASecondCopyAndEndsInOrderOnSigterm) {
    if (!fs::exists(test::BuiltProgram("Recorder"))) GTEST_SKIP() << "no Recorder built";
    writeMachine(test::SimulatedMachine());
    std::ofstream(home_ / "registry.toml") << test::SixteenChannels();

    const pid_t first = test::StartProgram(test::BuiltProgram("Recorder"), home_);
    ASSERT_GT(first, 0);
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

    const pid_t second = test::StartProgram(test::BuiltProgram("Recorder"), home_);
    ASSERT_GT(second, 0);
    EXPECT_EQ(test::WaitExit(second, 30s), 255) << "a second copy must refuse to run";

    ASSERT_EQ(::kill(first, SIGTERM), 0);
    EXPECT_EQ(test::WaitExit(first, 60s), 0);

    for (const auto& file : test::RecordFiles(driveC_)) {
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
