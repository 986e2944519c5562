// The whole road of a recording without a window: simulated boards, the fetch thread, the
// writers on the hard disk and both removable drives, completion, and an orderly end.
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <map>
#include <optional>

#include "engine/boards.h"
#include "engine/device.h"
#include "engine/engine.h"
#include "engine/options.h"
#include "engine/strings.h"
#include "foundation/fileitem.h"
#include "foundation/names.h"
#include "foundation/strings.h"
#include "engine/writesubsystem.h"
#include "platform/faults.h"
#include "platform/filesystem.h"
#include "platform/registry.h"
#include "simulator/simulated_bus.h"
#include "support/fixture.h"
#include "proof.h"
#include "pump.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// Boards run faster than real time, but not so fast that a thread slowed by the race
// detector falls behind the board's buffer (a real station reads in real time).
#if defined(__SANITIZE_THREAD__)
constexpr double BoardSpeed = 2;
#else
constexpr double BoardSpeed = 20;
#endif

struct Mode {
    const char* name;
    bool noLazyWrite, sequential;
};

class Recording : public test::StationTest, public ::testing::WithParamInterface<Mode> {
protected:
    void SetUp() override {
        StationTest::SetUp();
        installFoundationStrings();
        installEngineStrings();
        LoadHeaderTextTemplate();
        useRemovableDrives();
    }
    void TearDown() override {
        delete ProgramOptions;
        ProgramOptions = nullptr;
        StationTest::TearDown();
    }

    // Every channel records from the start (no detector), in mu-law.
    void Configure(const Mode& mode) {
        auto& r = sys::Registry::instance();
        const std::string key = RecorderKey;
        r.writeInt(key, "NumberOfBoards", 4);
        r.writeInt(key, "NoLazyWrite", mode.noLazyWrite);
        r.writeInt(key, "SequentalMode", mode.sequential);
        r.writeString(key + "\\DeviceMO1", "Drives", "e");
        r.writeInt(key + "\\DeviceMO1", "CanUse", 1);
        r.writeString(key + "\\DeviceMO2", "Drives", "f");
        r.writeInt(key + "\\DeviceMO2", "CanUse", 1);
        for (int b = 0; b < 4; ++b) {
            const auto board = key + "\\Board" + std::to_string(b);
            r.writeInt(board, "CompressionMethod", 5);
            for (int c = 0; c < 4; ++c) {
                r.writeInt(board + "\\Channel" + std::to_string(c), "StartByLevel", 0);
            }
        }
        ProgramOptions = new TOptions();
    }

    static std::string StorageRoot() {
        TDevice devices(*ProgramOptions);
        return devices.GetRoot(0);
    }

    // Known bytes that never repeat a run, different on every channel; mu-law's silence
    // (0xFF) never among them.
    static std::vector<std::uint8_t> Pattern(int source, std::size_t n) {
        std::vector<std::uint8_t> bytes(n);
        std::uint32_t x = 0x9E3779B9u * static_cast<std::uint32_t>(source + 1);
        for (std::size_t i = 0; i < n; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            bytes[i] = static_cast<std::uint8_t>(x % 0xFF);
        }
        return bytes;
    }

    // The sound of every record file on a drive, by channel index.
    std::map<int, std::vector<std::string>> Records(const std::string& drive) {
        std::map<int, std::vector<std::pair<std::string, std::string>>> named;
        const auto root = home_ / "drives" / drive;
        for (const auto& folder : fs::directory_iterator(root)) {
            if (!folder.is_directory()) continue;
            for (const auto& file : fs::directory_iterator(folder)) {
                const auto name = file.path().filename().string();
                if (name.rfind(".kv7000", 0) == 0) continue;
                const int channel = std::stoi(name.substr(14, 2));
                const auto bytes = readBytes(file.path());
                EXPECT_GE(bytes.size(), HeaderSize) << name;
                named[channel].emplace_back(name, bytes.substr(HeaderSize));
            }
        }
        std::map<int, std::vector<std::string>> out;
        for (auto& [channel, files] : named) {
            std::sort(files.begin(), files.end());  // the order they were started in
            for (auto& file : files) out[channel].push_back(file.second);
        }
        return out;
    }
};

TEST_P(Recording, SixteenChannelsArriveWholeAndExactlyOnce) {
    const auto mode = GetParam();
    Configure(mode);
    constexpr std::size_t Bytes = 8000 * 3;  // three seconds of each channel
    sim::SimulatedBus bus({.boards = 4, .speed = BoardSpeed, .speech = false});
    for (int b = 0; b < 4; ++b) {
        for (int c = 0; c < 4; ++c) bus.board(b).feed(c, Pattern(b * 4 + c, Bytes));
    }
    {
        TEngine engine(bus, nullptr, nullptr);
        ASSERT_TRUE(engine.HasBoards());
        ASSERT_TRUE(test::pumpUntil([&] { return bus.board(3).boardTime() > 4.5; },
                                    std::chrono::seconds(30)));
        for (int b = 0; b < 4; ++b) EXPECT_EQ(bus.board(b).lostBytes(), 0u);
    }  // the engine ends: every record is closed and completed

    const auto hdd = Records("c");
    ASSERT_EQ(hdd.size(), 16u);
    for (const auto& [channel, files] : hdd) {
        ASSERT_EQ(files.size(), 1u) << channel;
        const auto expected = Pattern(channel, Bytes);
        const auto& data = files[0];
        ASSERT_GE(data.size(), Bytes) << channel;
        EXPECT_EQ(data.substr(0, Bytes), std::string(expected.begin(), expected.end())) << channel;
        EXPECT_EQ(data.find_first_not_of('\xFF', Bytes), std::string::npos) << channel;
    }
    // Written at once, the removable drives hold the same files (drive 2 only as a mirror).
    // Taken later, they come through the copy queue: the records completed at the end wait in
    // its file and reach both drives at the next start.
    if (!mode.noLazyWrite) {
        sim::SimulatedBus none({.boards = 0});
        TEngine again(none, nullptr, nullptr);
        ASSERT_TRUE(test::pumpUntil([&] { return Records("e") == hdd && Records("f") == hdd; },
                                    std::chrono::seconds(30)));
    }
    const bool onF = !mode.sequential;
    EXPECT_EQ(Records("e"), hdd);
    if (onF) {
        EXPECT_EQ(Records("f"), hdd);
    } else {
        EXPECT_TRUE(Records("f").empty());
    }

    // Completed: file times carry the header, and a record without pending copies is archived.
    for (const auto& folder : fs::directory_iterator(driveC_)) {
        for (const auto& file : fs::directory_iterator(folder)) {
            const std::string path = "c:\\" + folder.path().filename().string() + "\\" +
                                     file.path().filename().string();
            TFileInfo info;
            ASSERT_TRUE(LoadFileInfo(info, path));
            EXPECT_TRUE(CheckFileTimes(info)) << path;
            // Archived once no copy from it is pending any more.
            EXPECT_TRUE(info.Archived) << path;
        }
    }
}

using Reopen = Recording;

// Boards that are opened anew while they record: the records open then end whole, and new
// ones begin; nothing is written twice.
TEST_F(Reopen, RecordsEndWholeAndGoOnAfterTheBoardsAreOpenedAgain) {
    Configure({"deferred", false, false});
    sim::SimulatedBus bus({.boards = 4, .speed = BoardSpeed, .speech = false});
    for (int b = 0; b < 4; ++b) {
        for (int c = 0; c < 4; ++c) bus.board(b).feed(c, Pattern(b * 4 + c, 8000 * 20));
    }
    {
        TEngine engine(bus, nullptr, nullptr);
        ASSERT_TRUE(test::pumpUntil([&] { return bus.board(0).boardTime() > 2; },
                                    std::chrono::seconds(30)));
        RecorderKZ310.load()->DriverRestartRequested = 1;
        engine.OneSecondTick();
        EXPECT_EQ(RecorderKZ310.load()->DriverRestartRequested.load(), 0);
        const double reopened = bus.board(0).boardTime();
        ASSERT_TRUE(test::pumpUntil([&] { return bus.board(0).boardTime() > reopened + 2; },
                                    std::chrono::seconds(30)));
    }
    const auto hdd = Records("c");
    ASSERT_EQ(hdd.size(), 16u);
    for (const auto& [channel, files] : hdd) {
        ASSERT_EQ(files.size(), 2u) << channel;
        const auto all = Pattern(channel, 8000 * 20);
        const std::string stream(all.begin(), all.end());
        // Each record is a run of the channel's bytes; the second starts after the first.
        const auto first = stream.find(files[0].substr(0, 64));
        const auto second = stream.find(files[1].substr(0, 64));
        ASSERT_EQ(first, 0u) << channel;
        ASSERT_NE(second, std::string::npos) << channel;
        EXPECT_GE(second, files[0].size()) << channel;
        EXPECT_TRUE(stream.compare(0, files[0].size(), files[0]) == 0) << channel;
        EXPECT_TRUE(stream.compare(second, files[1].size(), files[1]) == 0) << channel;
    }
}

// Small volumes of their own, for the tests of full disks (root only).
class FullDisks : public Recording {
protected:
    void TearDown() override {
        for (const auto& m : mounts_) ::umount(m.c_str());
        Recording::TearDown();
    }
    bool Mount(const std::string& drive, const std::string& size) {
        const auto path = home_ / "drives" / drive;
        fs::create_directories(path);
        if (::mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) return false;
        mounts_.push_back(path);
        return true;
    }
    std::vector<fs::path> mounts_;
};

// The hard disk's drive fills up: every channel goes on, without a gap, on the next drive.
TEST_F(FullDisks, AFullHardDiskMovesRecordingToTheNextDrive) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a minute of sixteen channels is too slow under the race detector";
#endif
    if (::geteuid() != 0) GTEST_SKIP() << "mounting small volumes needs root";
    ASSERT_TRUE(Mount("c", "6m") && Mount("d", "4m"));
    writeMachine("[drives.c]\ntype = \"fixed\"\npath = \"drives/c\"\n"
                 "[drives.d]\ntype = \"fixed\"\npath = \"drives/d\"\n");
    auto& r = sys::Registry::instance();
    r.writeString(std::string(RecorderKey) + "\\DeviceHDD", "Drives", "cd");
    r.writeInt(std::string(RecorderKey) + "\\DeviceHDD", "Limitc", 2);  // reserves in MB
    r.writeInt(std::string(RecorderKey) + "\\DeviceHDD", "Limitd", 2);
    r.writeInt(std::string(RecorderKey) + "\\DeviceMO1", "CanUse", 0);
    r.writeInt(std::string(RecorderKey) + "\\DeviceMO2", "CanUse", 0);
    Configure({"deferred", false, false});
    ASSERT_EQ(StorageRoot(), "c:\\");

    constexpr std::size_t Bytes = 8000 * 60;
    sim::SimulatedBus bus({.boards = 4, .speed = BoardSpeed, .speech = false});
    for (int b = 0; b < 4; ++b) {
        for (int c = 0; c < 4; ++c) bus.board(b).feed(c, Pattern(b * 4 + c, Bytes));
    }
    {
        TEngine engine(bus, nullptr, nullptr);
        ASSERT_TRUE(test::pumpUntil([&] { return bus.board(3).boardTime() > 61; },
                                    std::chrono::seconds(60)));
    }
    const auto onC = Records("c"), onD = Records("d");
    ASSERT_EQ(onC.size(), 16u);
    ASSERT_EQ(onD.size(), 16u);
    for (int channel = 0; channel < 16; ++channel) {
        const auto all = Pattern(channel, Bytes);
        const std::string stream(all.begin(), all.end());
        const auto& first = onC.at(channel).front();
        const auto& rest = onD.at(channel).front();
        EXPECT_TRUE(stream.compare(0, first.size(), first) == 0) << channel;
        // The packet that did not fit is written whole again at the start of the new file.
        const auto resumed = stream.find(rest.substr(0, 64));
        ASSERT_NE(resumed, std::string::npos) << channel;
        EXPECT_LE(resumed, first.size()) << channel << ": a gap";
        EXPECT_GE(resumed + 4096, first.size()) << channel;
        EXPECT_TRUE(stream.compare(resumed, Bytes - resumed, rest.substr(0, Bytes - resumed)) == 0)
            << channel;
    }
}

// A removable disk fills up while it is written at once: the hard disk and the other
// removable disk keep every byte, and the full one is put in error.
TEST_F(FullDisks, AFailingRemovableDriveCostsTheHardDiskNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting small volumes needs root";
    ASSERT_TRUE(Mount("f", "128k"));
    Configure({"at_once_mirror", true, false});
    constexpr std::size_t Bytes = 8000 * 3;
    sim::SimulatedBus bus({.boards = 4, .speed = BoardSpeed, .speech = false});
    for (int b = 0; b < 4; ++b) {
        for (int c = 0; c < 4; ++c) bus.board(b).feed(c, Pattern(b * 4 + c, Bytes));
    }
    {
        TEngine engine(bus, nullptr, nullptr);
        ASSERT_TRUE(test::pumpUntil([&] { return bus.board(3).boardTime() > 4.5; },
                                    std::chrono::seconds(30)));
        EXPECT_TRUE(StorageDevices.load()->HasError(2));
        EXPECT_FALSE(StorageDevices.load()->HasError(0));
    }
    const auto hdd = Records("c");
    ASSERT_EQ(hdd.size(), 16u);
    for (const auto& [channel, files] : hdd) {
        ASSERT_EQ(files.size(), 1u);
        const auto expected = Pattern(channel, Bytes);
        EXPECT_TRUE(files[0].compare(0, Bytes, std::string(expected.begin(), expected.end())) == 0)
            << channel;
    }
    EXPECT_EQ(Records("e"), hdd);
}

using HungDrive = Recording;

// Written at once, removable drive e stops answering: every file operation on it waits, as
// on a USB disk that hangs without failing. The hard disk and drive f keep every channel, e
// is put in error, and the end (without a window, whose drive poll is not the engine's)
// finishes every record on c and f, leaves e's copies in the queue file and does not wait
// for e.
TEST_F(HungDrive, TheEndFinishesTheRecordsOfTheDrivesThatAnswerAndQueuesTheHungOnesCopies) {
    Configure({"at_once_mirror", true, false});
    constexpr std::size_t Bytes = 8000 * 4;
    sim::SimulatedBus bus({.boards = 4, .speed = BoardSpeed, .speech = false});
    for (int b = 0; b < 4; ++b) {
        for (int c = 0; c < 4; ++c) bus.board(b).feed(c, Pattern(b * 4 + c, Bytes));
    }
    const auto e = home_ / "drives" / "e";
    {
        std::optional<test::Deadline> deadline;
        TEngine engine(bus, nullptr, nullptr);
        ASSERT_TRUE(test::pumpUntil([&] { return bus.board(3).boardTime() > 1; }, std::chrono::seconds(30)));
        sys::faults::HoldOperations({.op = std::nullopt, .under = e.string()});
        ASSERT_TRUE(test::pumpUntil([] { return StorageDevices.load()->HasError(1); }, std::chrono::seconds(30)))
            << "e was never put in error";
        EXPECT_EQ(StorageDevices.load()->GetErrorCode(1), static_cast<std::int64_t>(WriterLagError));
        EXPECT_FALSE(StorageDevices.load()->HasError(2));
        ASSERT_TRUE(test::pumpUntil([&] { return bus.board(3).boardTime() > 5; }, std::chrono::seconds(30)));
        deadline.emplace(std::chrono::seconds(30), "the end waited for a drive that does not answer");
    }
    sys::faults::Release();

    const auto hdd = Records("c");
    ASSERT_EQ(hdd.size(), 16u);
    for (const auto& [channel, files] : hdd) {
        ASSERT_EQ(files.size(), 1u) << channel;
        const auto expected = Pattern(channel, Bytes);
        EXPECT_TRUE(files[0].compare(0, Bytes, std::string(expected.begin(), expected.end())) == 0) << channel;
    }
    EXPECT_EQ(Records("f"), hdd);
    // Every record on the drives that answer is finished, and each has its copy for e queued.
    for (const char* drive : {"c", "f"}) {
        for (const auto& f : fs::recursive_directory_iterator(home_ / "drives" / drive)) {
            if (!f.is_regular_file() || f.path().filename().string().rfind(".kv7000", 0) == 0) continue;
            TFileInfo info;
            const auto path = std::string(drive) + ":\\" + f.path().parent_path().filename().string() + "\\" +
                              f.path().filename().string();
            ASSERT_TRUE(LoadFileInfo(info, path)) << path;
            EXPECT_TRUE(CheckFileTimes(info)) << path << " was not finished";
        }
    }
    const auto queue = readBytes(home_ / "CopyLeft.dat");
    std::size_t toE = 0;
    for (std::size_t at = 0; at + 520 <= queue.size(); at += 520) toE += queue.compare(at + 260, 3, "e:\\") == 0;
    EXPECT_EQ(toE, 16u) << "the copies for e are not in the queue file";
}

INSTANTIATE_TEST_SUITE_P(Modes, Recording,
                         ::testing::Values(Mode{"deferred", false, false},
                                           Mode{"at_once_mirror", true, false},
                                           Mode{"at_once_sequential", true, true}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kv
