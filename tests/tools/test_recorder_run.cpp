// The real Recorder on simulated boards: it records, refuses a second copy, and ends in
// order on SIGTERM with every record whole and completed.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/names.h"
#include "foundation/record.h"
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

TEST_F(RecorderRun, ASigtermWhileItStartsEndsItInOrderOnceStarted) {
    // Told to end during the start, it neither tears down what is half built nor forgets
    // the request: it finishes starting, then closes as on any other shutdown.
    if (!fs::exists(test::BuiltProgram("Recorder"))) GTEST_SKIP() << "no Recorder built";
    writeMachine(test::SimulatedMachine());
    std::ofstream(home_ / "registry.toml") << test::SixteenChannels();

    test::Child recorder(test::StartProgram(test::BuiltProgram("Recorder"), home_));
    ASSERT_GT(recorder.pid(), 0);
    // The splash holds its name from before the window is built until the main window holds its.
    // A fast start may pass the splash between two looks; the main window then holds its name,
    // and the request still has to end it in order.
    ASSERT_TRUE(test::WaitUntil(
        [] {
            return sys::findWindow("TFormKZ310SplashScr") != 0 ||
                   sys::findWindow("TFormKZ310Recorder") != 0;
        },
        60s));
    ASSERT_EQ(::kill(recorder.pid(), SIGTERM), 0);
    EXPECT_EQ(recorder.wait(60s), 0) << "it must end by itself, in order";
    checkCompleted();
}

}  // namespace
}  // namespace kv
