#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "collected_alerts.h"
#include "engine/alerts.h"
#include "engine/boards.h"
#include "engine/device.h"
#include "engine/fetch.h"
#include "engine/options.h"
#include "engine/strings.h"
#include "engine/writesubsystem.h"
#include "engine/writework.h"
#include "platform/clock.h"
#include "pump.h"
#include "scripted_bus.h"
#include "support/fixture.h"

using namespace std::chrono_literals;

namespace kv {
namespace {

using test::Bytes;
using test::Alerts;
using Kind = usb::TransferResult::Kind;

// The interleaved stream a board sends: the byte of channel c in group g is g * 4 + c, so a
// byte that lands in the wrong channel or out of order shows.
std::uint8_t value(int channel, std::size_t group) {
    return static_cast<std::uint8_t>(group * 4 + static_cast<std::size_t>(channel));
}
Bytes stream(std::size_t from, std::size_t n) {
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = from + i;
        bytes[i] = value(3 - static_cast<int>(at % 4), at / 4);  // channel 3 first in a group
    }
    return bytes;
}
Bytes channelBytes(int channel, std::size_t firstGroup, std::size_t endGroup) {
    Bytes bytes;
    for (std::size_t g = firstGroup; g < endGroup; ++g) bytes.push_back(value(channel, g));
    return bytes;
}

class FetchTest : public test::AlertingTest {
protected:
    void SetUp() override {
        AlertingTest::SetUp();
        clock_ = std::make_unique<sys::ManualClock>(
            encodeDateTime({2004, 3, 15, 14, 5, 0, 0}).value());
        sys::setClock(clock_.get());
        options_ = std::make_unique<TOptions>();
        options_->Device[0].Drives = "c";
        ProgramOptions = options_.get();
        board_ = bus_.add();
        board_->number = 0;
    }

    void TearDown() override {
        if (recorder_) {
            recorder_->EndFetchThread();
            recorder_->CloseAllRecords();
            for (int c = 0; c < ChannelsPerBoard; ++c) take(c);  // keep the writers' books even
            recorder_.reset();
        }
        bus_.boards.clear();
        StorageDevices = nullptr;
        devices_.reset();
        ProgramOptions = nullptr;
        options_.reset();
        sys::setClock(nullptr);
        AlertingTest::TearDown();
    }

    // The board set with its fetch thread, once both reads of the board are pending.
    void start() {
        devices_ = std::make_unique<TDevice>(*options_);
        ASSERT_TRUE(devices_->IsUsed(0) && devices_->IsDirectWrite(0));
        StorageDevices = devices_.get();
        recorder_ = std::make_unique<TRecorderKZ310>(bus_);
        ASSERT_TRUE(test::pumpUntil([&] {
            return board_->submissions(usb::EpStatus) == 1 && board_->submissions(usb::EpData) == 1;
        }));
        sink_.take();  // what reading the settings had to say
    }

    // Hands the fetch thread one transfer and waits until it took it and read again.
    void send(std::uint8_t endpoint, Bytes bytes, Kind kind = Kind::Completed) {
        const int before = board_->submissions(endpoint);
        board_->queue(endpoint, std::move(bytes), kind);
        ASSERT_TRUE(test::pumpUntil([&] { return board_->submissions(endpoint) > before; }));
    }
    void sendData(std::size_t& offset, std::size_t n) {
        send(usb::EpData, stream(offset, n));
        offset += n;
    }
    void signals(int c0, int c1, int c2, int c3) {
        send(usb::EpStatus, {StatusPacket::Signals, std::uint8_t(c0), std::uint8_t(c1), std::uint8_t(c2),
                             std::uint8_t(c3)});
    }

    TChannelKZ310& channel(int c) { return *recorder_->Boards[0]->Channels[c]; }

    // What the channel handed its hard-disk writer, taken off its queue.
    std::vector<std::unique_ptr<TIOPacket>> take(int c) {
        std::vector<std::unique_ptr<TIOPacket>> packets;
        auto& writer = *channel(c).Writers[0];
        while (auto packet = writer.TakePacket()) {
            PendingPackets[static_cast<std::size_t>(channel(c).SourceIndex)][0]--;
            writework::Done(1);
            packets.push_back(std::move(packet));
        }
        return packets;
    }
    static Bytes bytesOf(const TIOPacket& p) { return Bytes(p.Data, p.Data + p.Size); }

    std::unique_ptr<sys::ManualClock> clock_;
    std::unique_ptr<TOptions> options_;
    std::unique_ptr<TDevice> devices_;
    test::ScriptedBus bus_;
    std::shared_ptr<test::ScriptedBoard> board_;
    std::unique_ptr<TRecorderKZ310> recorder_;
};

TEST_F(FetchTest, ARecordRunsFromTheRisingToTheFallingEdgeWithItsChannelsBytesInOrder) {
    start();
    std::size_t offset = 0;
    sendData(offset, 403);  // ends inside a group: its three bytes wait for the next transfer
    send(usb::EpData, Bytes(2048, 0xEE), Kind::Failed);  // what a failed read left is no sound
    sendData(offset, 401);
    const std::size_t before = offset / 4;  // 201 groups captured before the edge

    signals(1, 0, 0, 0);
    EXPECT_TRUE(channel(0).Recording);
    send(usb::EpStatus, {StatusPacket::Signals, 0});  // too short to say anything
    for (int i = 0; i < 5; ++i) sendData(offset, 2048);
    signals(0, 0, 0, 0);
    EXPECT_FALSE(channel(0).Recording);

    auto packets = take(0);
    ASSERT_EQ(packets.size(), 5u);
    EXPECT_EQ(packets[0]->Type, PacketType::Open);
    EXPECT_EQ(packets[0]->Start, clock_->now());  // the moment of the edge, not of the sound
    EXPECT_EQ(packets[0]->Size, HeaderSize);      // the file holds its header from the start
    // The pre-record holds only what was captured; then a packet once 2048 bytes gathered;
    // the falling edge flushes the rest and closes with the detector's tail cut.
    EXPECT_EQ(packets[1]->Size, before);
    EXPECT_EQ(packets[2]->Size, 2048u);
    EXPECT_EQ(packets[3]->Size, 512u);
    EXPECT_EQ(packets[4]->Type, PacketType::Close);
    EXPECT_TRUE(packets[4]->TrimTail);

    Bytes sound;
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(packets[i]->Type, PacketType::Data);
        const auto b = bytesOf(*packets[i]);
        sound.insert(sound.end(), b.begin(), b.end());
    }
    EXPECT_EQ(sound, channelBytes(0, 0, offset / 4));
    // The channels that did not record gave nothing.
    for (int c = 1; c < 4; ++c) EXPECT_TRUE(take(c).empty()) << c;
}

TEST_F(FetchTest, ThePrerecordIsTheNewestSoundOfTheRingBoundedByTheRing) {
    struct Case {
        int prerecordSec;
        std::size_t expected;
    };
    // 81 transfers of 512 groups wrap the 32000-byte ring.
    for (const Case& c : {Case{2, 16000}, Case{5, 32000}}) {
        SCOPED_TRACE(c.prerecordSec);
        options_->Board[0].PrerecordSec = c.prerecordSec;
        start();
        std::size_t offset = 0;
        for (int i = 0; i < 81; ++i) sendData(offset, 2048);
        signals(0, 0, 0, 1);
        auto packets = take(3);
        ASSERT_EQ(packets.size(), 2u);  // the open with its header, the pre-record
        const std::size_t groups = offset / 4;
        EXPECT_EQ(bytesOf(*packets[1]), channelBytes(3, groups - c.expected, groups));
        TearDown();
        SetUp();
    }
}

TEST_F(FetchTest, ClosingAllRecordsFlushesTheBufferAndCutsNoTail) {
    start();
    std::size_t offset = 0;
    signals(0, 1, 0, 0);
    sendData(offset, 400);
    recorder_->EndFetchThread();
    recorder_->CloseAllRecords();
    EXPECT_FALSE(channel(1).Recording);

    auto packets = take(1);
    ASSERT_EQ(packets.size(), 3u);  // open with the header, the 100 buffered bytes, close
    EXPECT_EQ(bytesOf(*packets[1]), channelBytes(1, 0, 100));
    EXPECT_EQ(packets[2]->Type, PacketType::Close);
    EXPECT_FALSE(packets[2]->TrimTail);
}

TEST_F(FetchTest, AtShutdownTheOpenRecordReachesTheDiskWhole) {
    auto writers = std::make_unique<TWriteSubsystem>();
    WriteSubsystem = writers.get();
    start();
    std::size_t offset = 0;
    sendData(offset, 400);
    signals(1, 0, 0, 0);
    for (int i = 0; i < 5; ++i) sendData(offset, 2048);
    recorder_.reset();  // the writers have finished by now
    WriteSubsystem = nullptr;
    writers.reset();

    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(driveC_)) {
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
            files.push_back(entry.path());
    }
    ASSERT_EQ(files.size(), 1u);
    const auto content = readBytes(files[0]);
    ASSERT_GT(content.size(), HeaderSize);
    // No tail cut: the sound ends where the station stopped, not at a falling edge.
    const Bytes sound(content.begin() + HeaderSize, content.end());
    EXPECT_EQ(sound, channelBytes(0, 0, offset / 4));
}

TEST_F(FetchTest, SilenceIsTimedOnTheMonotonicClock) {
    const auto pings = [&] {
        int n = 0;
        for (auto [code, value] : board_->commands()) n += code == Command::Ping;
        return n;
    };
    const auto quiet = [&] { std::this_thread::sleep_for(150ms); };  // several passes
    start();
    quiet();
    EXPECT_EQ(pings(), 0);  // never answered: not supervised

    send(usb::EpStatus, {StatusPacket::PingAnswer});
    EXPECT_EQ(pings(), 1);  // answered at once
    clock_->setWallClock(clock_->now() + 1.0);  // a clock correction changes nothing
    quiet();
    EXPECT_EQ(pings(), 1);

    clock_->advance(3100ms);
    ASSERT_TRUE(test::pumpUntil([&] { return pings() == 2; }));
    clock_->advance(500ms);  // less than a second since that ping
    quiet();
    EXPECT_EQ(pings(), 2);
    EXPECT_EQ(recorder_->DriverRestartRequested, 0);

    clock_->advance(1500ms);
    ASSERT_TRUE(test::pumpUntil([&] { return recorder_->FetchThread->Finished(); }));
    EXPECT_EQ(recorder_->DriverRestartRequested, 1);
    EXPECT_EQ(sink_.take(), (Alerts{{"Перезапуск устройств записи после  5 секунд молчания", 4}}));
}

TEST_F(FetchTest, LevelsAndThePlaybackQueueAreForwarded) {
    start();
    send(usb::EpStatus, {StatusPacket::Level0 + 2, 77});
    EXPECT_EQ(channel(2).Level, 77);
    send(usb::EpStatus, {StatusPacket::QueueLevel, 0, 0x01, 0x02});
    EXPECT_EQ(recorder_->QueueLevel, 0x0102);
    EXPECT_FALSE(recorder_->QueueHeld);  // not playing: nobody's sound
    recorder_->Playing = true;
    send(usb::EpStatus, {StatusPacket::QueueLevel, 0, 0, 5});
    EXPECT_FALSE(recorder_->PlaybackDone);
    EXPECT_TRUE(recorder_->QueueHeld);
    send(usb::EpStatus, {StatusPacket::QueueLevel, 0, 0});  // short: not an empty queue
    EXPECT_EQ(recorder_->QueueLevel, 5);
    send(usb::EpStatus, {StatusPacket::QueueLevel, 0, 0, 0});
    EXPECT_TRUE(recorder_->PlaybackDone);
    EXPECT_TRUE(recorder_->RanDry());
    recorder_->Playing = false;
}

TEST_F(FetchTest, AFailingBoardDoesNotSpinTheThread) {
    board_->failSubmissions(usb::EpData, true);
    devices_ = std::make_unique<TDevice>(*options_);
    StorageDevices = devices_.get();
    recorder_ = std::make_unique<TRecorderKZ310>(bus_);
    std::this_thread::sleep_for(400ms);
    // One attempt a pass of at least 20 ms; a spinning thread would make thousands.
    EXPECT_GE(board_->submissions(usb::EpData), 2);
    EXPECT_LE(board_->submissions(usb::EpData), 25);

    board_->failSubmissions(usb::EpData, false);
    const int failed = board_->submissions(usb::EpData);
    ASSERT_TRUE(test::pumpUntil([&] { return board_->submissions(usb::EpData) > failed; }));
    signals(1, 0, 0, 0);
    std::size_t offset = 0;
    sendData(offset, 400);
    recorder_->EndFetchThread();
    recorder_->CloseAllRecords();
    auto packets = take(0);
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(bytesOf(*packets[1]), channelBytes(0, 0, 100));
}

}  // namespace
}  // namespace kv
