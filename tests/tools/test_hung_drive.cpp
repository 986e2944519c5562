// The real Recorder on simulated boards with removable drive 1 on a drive that stops
// answering: an exFAT image through its FUSE driver, the driver stopped. Needs root.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "foundation/names.h"
#include "foundation/record.h"
#include "platform/instance.h"
#include "platform/process.h"
#include "platform/text.h"
#include "support/fixture.h"
#include "support/hungdrive.h"
#include "support/programs.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* MainClass = "TFormKZ310Recorder";
constexpr const char* NotAnswering = "Устройство не отвечает";
constexpr const char* AnswersAgain = "Устройство снова отвечает: e:\\";

struct Mode {
    const char* name;
    bool atOnce;  // written at once, else deferred copies
};
void PrintTo(const Mode& mode, std::ostream* os) { *os << mode.name; }

class HungDriveRun : public test::ProgramTest, public ::testing::WithParamInterface<Mode> {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        if (!fs::exists(test::BuiltProgram("Recorder"))) GTEST_SKIP() << "no Recorder built";
        std::string why;
        if (!drive_.Mount(home_ / "e.img", home_ / "media" / "e", why)) GTEST_SKIP() << why;
        writeMachine(test::SimulatedMachine("watchdog_speed = 12\n") + "[drives.e]\ntype = \"removable\"\npath = \"" +
                     (home_ / "media" / "e").string() + "\"\n");
        std::ofstream(home_ / "registry.toml") << test::SixteenChannels(
            std::string("NoLazyWrite = ") + (GetParam().atOnce ? "1" : "0") + "\nWatchForHang = 1\n" +
            "[Software.Harkwell.\"Recorder 1\".DeviceMO1]\nDrives = \"e\"\nCanUse = 1\n"
            "[Software.Harkwell.\"Recorder 1\".Alert]\nUseLogFile = 1\nLogLevel = 2\n");
    }

    std::uintmax_t HardDiskBytes() {
        std::uintmax_t total = 0;
        std::error_code ec;
        for (const auto& file : test::RecordFiles(driveC_)) total += fs::file_size(file, ec);
        return total;
    }
    bool SixteenGrowing() {
        const auto files = test::RecordFiles(driveC_);
        std::error_code ec;
        return files.size() >= 16 && HardDiskBytes() > 16 * (512 + 8000);
    }
    // What the operator was told, from the program log.
    std::string Told() {
        for (const auto& log : {home_ / "kz310log.txt", test::BuiltProgram("kz310log.txt")}) {
            std::ifstream in(log, std::ios::binary);
            if (!in) continue;
            std::stringstream text;
            text << in.rdbuf();
            return sys::fromCp1251(text.str());
        }
        return {};
    }
    // Pings the main window every half second for the span; the slowest answer.
    std::chrono::milliseconds SlowestPing(std::chrono::seconds span) {
        std::chrono::milliseconds slowest{0};
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            const auto start = std::chrono::steady_clock::now();
            if (!sys::pingWindow(MainClass, 5000ms)) return std::chrono::milliseconds::max();
            slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - start));
            std::this_thread::sleep_for(500ms);
        }
        return slowest;
    }

    test::HungDrive drive_;
};

TEST_P(HungDriveRun, TheStationRecordsAnswersAndShowsTheDriveInErrorWhileItHangs) {
    test::Child recorder(test::StartProgram(test::BuiltProgram("Recorder"), home_));
    ASSERT_GT(recorder.pid(), 0);
    ASSERT_TRUE(test::WaitUntil([&] { return SixteenGrowing(); }, 60s)) << "no records after a minute";

    drive_.Stop();
    const auto before = HardDiskBytes();
    EXPECT_LT(SlowestPing(12s).count(), 1000) << "the main window must answer within a second";
    EXPECT_GT(HardDiskBytes(), before + 16 * 8000 * 5) << "every channel keeps reaching the hard disk";
    EXPECT_TRUE(test::WaitUntil([&] { return Told().find(NotAnswering) != std::string::npos; }, 15s))
        << "the operator is told that the drive does not answer";

    // A second start while it hangs: refused at once, not held by the drive.
    test::Child second(test::StartProgram(test::BuiltProgram("Recorder"), home_));
    EXPECT_EQ(second.wait(30s), 255);

    drive_.Resume();
    EXPECT_TRUE(test::WaitUntil([&] { return Told().find(AnswersAgain) != std::string::npos; }, 20s))
        << "the drive's error lifts once it answers";
    ASSERT_EQ(::kill(recorder.pid(), SIGTERM), 0);
    EXPECT_EQ(recorder.wait(60s), 0);
}

TEST_P(HungDriveRun, ARecorderStartedWhileTheDriveHangsRecordsWithinFiveSeconds) {
    drive_.Stop();
    const auto start = std::chrono::steady_clock::now();
    test::Child recorder(test::StartProgram(test::BuiltProgram("Recorder"), home_));
    ASSERT_GT(recorder.pid(), 0);
    ASSERT_TRUE(test::WaitUntil([&] { return test::RecordFiles(driveC_).size() >= 16; }, 30s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "the start waited on the drive";
    EXPECT_LT(SlowestPing(5s).count(), 1000);
    drive_.Resume();
    ASSERT_EQ(::kill(recorder.pid(), SIGTERM), 0);
    EXPECT_EQ(recorder.wait(60s), 0);
}

// WatchDog ends a Recorder that stops answering for a reason of its own while the drive hangs;
// the Recorder it starts again records.
class HungDriveRestart : public HungDriveRun {};

TEST_P(HungDriveRestart, WatchDogsRestartRecordsWhileTheDriveHangs) {
    test::Child recorder(test::StartProgram(test::BuiltProgram("Recorder"), home_));
    ASSERT_GT(recorder.pid(), 0);
    ASSERT_TRUE(test::WaitUntil([&] { return SixteenGrowing(); }, 60s)) << "no records after a minute";
    drive_.Stop(std::chrono::seconds(120));
    const auto files = test::RecordFiles(driveC_);
    const std::set<fs::path> before(files.begin(), files.end());
    ASSERT_EQ(::kill(recorder.pid(), SIGSTOP), 0);

    pid_t second = 0;
    ASSERT_TRUE(test::WaitUntil([&] {
        second = sys::findWindow(MainClass);
        return second != 0 && second != recorder.pid();
    }, 90s)) << "WatchDog did not start the Recorder again";
    EXPECT_TRUE(test::WaitUntil([&] {
        std::size_t grown = 0;
        std::error_code ec;
        for (const auto& f : test::RecordFiles(driveC_))
            if (!before.count(f) && fs::file_size(f, ec) > 512 + 8000) ++grown;
        return grown >= 16;
    }, 30s)) << "the Recorder started again does not record every channel";
    EXPECT_TRUE(drive_.Stopped()) << "all of it while the drive hung";
    EXPECT_LT(SlowestPing(3s).count(), 1000);
    drive_.Resume();
    ASSERT_EQ(::kill(second, SIGTERM), 0);
    EXPECT_TRUE(sys::waitForExit(second, 60s));
}

// SIGTERM while the drive hangs: every hard-disk record is finished within 15 s and the
// copies e is still to receive wait in CopyLeft.dat; the Recorder ends with 0, at the latest
// once the drive answers; started again with the drive answering, it copies them to e.
class HungDriveStop : public HungDriveRun {};

TEST_P(HungDriveStop, SigtermDuringTheHangFinishesTheHardDiskAndARestartCopiesTheRest) {
    {
        test::Child recorder(test::StartProgram(test::BuiltProgram("Recorder"), home_));
        ASSERT_GT(recorder.pid(), 0);
        ASSERT_TRUE(test::WaitUntil([&] { return SixteenGrowing(); }, 60s)) << "no records after a minute";
        drive_.Stop(std::chrono::seconds(120));
        ASSERT_TRUE(test::WaitUntil([&] { return Told().find(NotAnswering) != std::string::npos; }, 15s));
        ASSERT_EQ(::kill(recorder.pid(), SIGTERM), 0);
        EXPECT_TRUE(test::WaitUntil([&] {
            const auto files = test::RecordFiles(driveC_);
            return std::all_of(files.begin(), files.end(), [](const fs::path& f) {
                TFileInfo info;
                return LoadFileInfo(info, "c:\\" + f.parent_path().filename().string() + "\\" +
                                              f.filename().string()) &&
                       CheckFileTimes(info);
            });
        }, 15s)) << "every hard-disk record is finished within 15 s of SIGTERM";
        std::ifstream queue(home_ / "CopyLeft.dat", std::ios::binary);
        std::stringstream bytes;
        bytes << queue.rdbuf();
        EXPECT_NE(bytes.str().find("e:\\"), std::string::npos) << "e's copies wait in CopyLeft.dat";
        drive_.Resume();
        EXPECT_EQ(recorder.wait(60s), 0);
    }
    const auto onHardDisk = test::RecordFiles(driveC_).size();
    test::Child again(test::StartProgram(test::BuiltProgram("Recorder"), home_));
    ASSERT_GT(again.pid(), 0);
    ASSERT_TRUE(test::WaitUntil([] { return sys::findWindow(MainClass) != 0; }, 60s));
    EXPECT_TRUE(test::WaitUntil([&] { return test::RecordFiles(home_ / "media" / "e").size() >= onHardDisk; }, 90s))
        << "the copies reach e after the restart";
    ASSERT_EQ(::kill(again.pid(), SIGTERM), 0);
    EXPECT_EQ(again.wait(60s), 0);
}

const auto ModeName = [](const auto& mode) { return std::string(mode.param.name); };
constexpr Mode Deferred{"Deferred", false}, AtOnce{"AtOnce", true};

INSTANTIATE_TEST_SUITE_P(Modes, HungDriveRun, ::testing::Values(Deferred, AtOnce), ModeName);
INSTANTIATE_TEST_SUITE_P(Modes, HungDriveRestart, ::testing::Values(Deferred, AtOnce), ModeName);
INSTANTIATE_TEST_SUITE_P(Modes, HungDriveStop, ::testing::Values(Deferred, AtOnce), ModeName);

}  // namespace
}  // namespace kv
