// The real Recorder on a hard disk that fills up and then gets room again: every channel,
// recording all the time, goes on as soon as the disk does (a small tmpfs as drive c; root).
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "foundation/record.h"
#include "support/fixture.h"
#include "support/programs.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class RecorderFullDisk : public test::ProgramTest {
protected:
    void TearDown() override {
        test::EndStationPrograms(home_);
        if (mounted_) ::umount(driveC_.c_str());
        ProgramTest::TearDown();
    }

    // Sound bytes on drive c per channel, over all its record files.
    std::map<int, std::uintmax_t> SoundPerChannel() {
        std::map<int, std::uintmax_t> sound;
        for (const auto& file : test::RecordFiles(driveC_)) {
            std::error_code ec;
            const auto size = fs::file_size(file, ec);
            const auto name = file.filename().string();
            if (ec || size < HeaderSize || name.size() < 16) continue;  // the ballast
            sound[std::stoi(name.substr(14, 2))] += size - HeaderSize;
        }
        return sound;
    }

    bool mounted_ = false;
};

TEST_F(RecorderFullDisk, EveryChannelGoesOnOnceTheFullHardDiskHasRoomAgain) {
    if (!fs::exists(test::BuiltProgram("Recorder"))) GTEST_SKIP() << "no Recorder built";
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small volume needs root";
    fs::create_directories(driveC_);
    ASSERT_EQ(::mount("tmpfs", driveC_.c_str(), "tmpfs", 0, "size=32m"), 0);
    mounted_ = true;
    writeMachine(test::SimulatedMachine());
    std::ofstream(home_ / "registry.toml")
        << test::SixteenChannels("[Software.Harkwell.\"Recorder 1\".DeviceHDD]\nLimitc = 2\n");

    test::Child recorder(test::StartProgram(test::BuiltProgram("Recorder"), home_));
    ASSERT_GT(recorder.pid(), 0);
    ASSERT_TRUE(test::WaitUntil([&] { return SoundPerChannel().size() == 16; }, 60s)) << "no records";

    // Full: a file outside the record folders takes every byte left.
    {
        std::ofstream ballast(driveC_ / "ballast", std::ios::binary);
        const std::vector<char> block(1 << 20, 0);
        while (ballast.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
    }
    ::sync();
    // The records stop growing while the disk is full.
    std::uintmax_t last = 0;
    ASSERT_TRUE(test::WaitUntil([&] {
        std::uintmax_t total = 0;
        for (const auto& [channel, bytes] : SoundPerChannel()) total += bytes;
        const bool still = total == last;
        last = total;
        if (still) std::this_thread::sleep_for(1s);  // and stays so for a second
        std::uintmax_t again = 0;
        for (const auto& [channel, bytes] : SoundPerChannel()) again += bytes;
        return still && again == total;
    }, 60s)) << "the disk never filled";

    fs::remove(driveC_ / "ballast");
    const auto before = SoundPerChannel();
    // A second of sound more on every channel, found once the five-second check has room.
    EXPECT_TRUE(test::WaitUntil([&] {
        const auto now = SoundPerChannel();
        for (int channel = 0; channel < 16; ++channel) {
            const auto it = now.find(channel);
            const auto was = before.count(channel) ? before.at(channel) : 0;
            if (it == now.end() || it->second < was + 8000) return false;
        }
        return true;
    }, 60s)) << "recording did not go on on every channel";

    ASSERT_EQ(::kill(recorder.pid(), SIGTERM), 0);
    EXPECT_EQ(recorder.wait(60s), 0);
}

}  // namespace
}  // namespace kv
