// The simulated boards keep to the wire protocol: number answers, programming, pings, the
// data stream and its buffer, playback, unplugging and falling silent. Board time follows a
// clock the test moves, so every check waits for the board to have run a given time.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <thread>

#include "platform/clock.h"
#include "simulator/simulated_bus.h"
#include "support/fixture.h"

namespace kv::sim {
namespace {

using namespace std::chrono_literals;
using usb::TransferResult;

bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

std::vector<std::int16_t> tone(double seconds, double amplitude = 8000) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(seconds * 8000));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>(amplitude *
                                           std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / 8000));
    return out;
}

class SimulatedBoardTest : public test::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        sys::setClock(&clock_);
    }
    void TearDown() override {
        devices_.clear();
        bus_.reset();
        sys::setClock(nullptr);
        StationTest::TearDown();
    }

    void start(int boards, bool speech = false) {
        bus_ = std::make_unique<SimulatedBus>(SimulatedBusOptions{boards, 1.0, speech});
        devices_ = bus_->open(usb::BoardVendor, usb::BoardProduct, 4, nullptr);
        ASSERT_EQ(devices_.size(), static_cast<std::size_t>(boards));
    }

    // Moves the clock and waits until board b has run that long.
    void run(std::chrono::milliseconds d, int b = 0) {
        const double target = bus_->board(b).boardTime() + static_cast<double>(d.count()) / 1000;
        clock_.advance(d);
        ASSERT_TRUE(eventually([&] { return bus_->board(b).boardTime() >= target - 1e-6; }));
    }

    void send(int b, std::uint8_t code, std::uint8_t value) {
        const std::uint8_t cmd[2] = {code, value};
        ASSERT_EQ(devices_[static_cast<std::size_t>(b)]->bulkWrite(usb::EpCommand, cmd, 2, 1000ms), 2);
    }

    // Status packets waiting now.
    std::vector<std::vector<std::uint8_t>> statuses(int b = 0) {
        std::vector<std::vector<std::uint8_t>> out;
        std::uint8_t buf[100];
        int n;
        while ((n = devices_[static_cast<std::size_t>(b)]->bulkRead(usb::EpStatus, buf, sizeof buf, 0ms)) > 0)
            out.emplace_back(buf, buf + n);
        return out;
    }

    // Data bytes waiting now, packet by packet.
    std::vector<std::uint8_t> data(int b = 0) {
        std::vector<std::uint8_t> out;
        std::uint8_t buf[2048];
        int n;
        while ((n = devices_[static_cast<std::size_t>(b)]->bulkRead(usb::EpData, buf, sizeof buf, 0ms)) > 0)
            out.insert(out.end(), buf, buf + n);
        return out;
    }

    sys::ManualClock clock_{45000.5};
    std::unique_ptr<SimulatedBus> bus_;
    std::vector<std::unique_ptr<usb::Device>> devices_;
};

std::vector<std::vector<std::uint8_t>> only(const std::vector<std::vector<std::uint8_t>>& packets,
                                            std::uint8_t type) {
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& p : packets)
        if (!p.empty() && p[0] == type) out.push_back(p);
    return out;
}

TEST_F(SimulatedBoardTest, AnswersItsNumberAndPingsAtItsOwnPace) {
    start(2);
    bus_->board(1).setNumber(7);
    run(10ms);
    run(10ms, 1);
    // Each board greets its host with a ping of its own.
    EXPECT_EQ(only(statuses(0), 0xA4).size(), 1u);
    EXPECT_EQ(only(statuses(1), 0xA4).size(), 1u);

    send(0, 0x10, 0);
    send(1, 0x10, 0);
    EXPECT_EQ(only(statuses(0), 0x10), (std::vector<std::vector<std::uint8_t>>{{0x10, 0}}));
    EXPECT_EQ(only(statuses(1), 0x10), (std::vector<std::vector<std::uint8_t>>{{0x10, 7}}));

    // Pings sent back to back are answered one per half second.
    for (int i = 0; i < 3; ++i) send(0, 0xA4, 0);
    int answers = 0;
    for (int step = 0; step < 10; ++step) {  // one second
        run(100ms);
        answers += static_cast<int>(only(statuses(0), 0xA4).size());
    }
    EXPECT_EQ(answers, 1);  // one ping pending at a time, not faster than 500 ms
    send(0, 0xA4, 0);
    run(100ms);
    EXPECT_EQ(only(statuses(0), 0xA4).size(), 1u);  // the last answer is long enough ago
}

TEST_F(SimulatedBoardTest, FormatCommandSetsTheByteRate) {
    start(1);
    struct Case {
        std::uint8_t mode;
        int compression;
        std::size_t bytesPerSecond;  // four channels
    };
    for (const Case& c : {Case{5, 5, 32000}, Case{0, 4, 16000}, Case{2, 6, 8000}}) {
        SCOPED_TRACE(c.compression);
        send(0, 1, c.mode);
        data();
        run(1000ms);
        EXPECT_EQ(bus_->board(0).compression(), c.compression);
        const auto bytes = data();
        // Whole packets only; the rest waits for the next one.
        EXPECT_GE(bytes.size() + 2048, c.bytesPerSecond);
        EXPECT_LE(bytes.size(), c.bytesPerSecond + 2048);
        EXPECT_EQ(bytes.size() % 2048, 0u);
    }
}

TEST_F(SimulatedBoardTest, FedBytesArriveInterleavedByChannel) {
    start(1);
    for (int c = 0; c < 4; ++c) {
        std::vector<std::uint8_t> bytes(512);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(c * 64 + i % 64);
        bus_->board(0).feed(c, bytes);
    }
    run(100ms);  // 800 bytes a channel
    const auto bytes = data();
    ASSERT_GE(bytes.size(), 2048u);
    for (std::size_t g = 0; g < 512; ++g)
        for (int c = 0; c < 4; ++c)
            ASSERT_EQ(bytes[g * 4 + 3 - static_cast<std::size_t>(c)], c * 64 + g % 64) << g << " " << c;
}

TEST_F(SimulatedBoardTest, DetectorFollowsItsProgramming) {
    start(1);
    send(0, 2, 0x0B);               // detectors on channels 0, 1 and 3; channel 2 records always
    send(0, 0, 1 << 6 | 2);         // channel 1 starts after 14 ms, high sensitivity
    send(0, 15, 1 << 6 | 2);        // and stops 2 s after the sound ends
    send(0, 0, 3 << 6 | 2 | 0x20);  // channel 3: low sensitivity
    send(0, 15, 3 << 6 | 2);
    bus_->board(0).feedPcm(1, tone(1.0));
    bus_->board(0).feedPcm(3, tone(1.0, 40));  // too quiet for low sensitivity

    std::vector<std::pair<double, std::vector<std::uint8_t>>> signals;
    std::vector<std::vector<std::uint8_t>> levels;
    for (int step = 0; step < 50; ++step) {  // 5 s
        run(100ms);
        for (const auto& p : statuses()) {
            if (p[0] == 0x84) signals.emplace_back(bus_->board(0).boardTime(), p);
            if (p[0] == 0x81) levels.push_back(p);
        }
    }
    ASSERT_EQ(signals.size(), 3u);
    EXPECT_EQ(signals[0].second, (std::vector<std::uint8_t>{0x84, 0, 0, 1, 0}));
    EXPECT_EQ(signals[1].second, (std::vector<std::uint8_t>{0x84, 0, 1, 1, 0}));
    EXPECT_LE(signals[1].first, 0.1 + 1e-6);
    EXPECT_EQ(signals[2].second, (std::vector<std::uint8_t>{0x84, 0, 0, 1, 0}));
    EXPECT_GT(signals[2].first, 3.0 - 1e-6);  // tone ends at 1 s, held 2 s more
    EXPECT_LE(signals[2].first, 3.1 + 1e-6);
    // The level rises with the tone and falls back to 0 after it.
    ASSERT_GE(levels.size(), 2u);
    EXPECT_GE(levels.front()[1], 4);
    EXPECT_EQ(levels.back()[1], 0);
}

TEST_F(SimulatedBoardTest, LateReaderLosesWhatTheBufferCannotHold) {
    start(1);
    run(4000ms);  // 128000 bytes of mu-law, 65536 kept
    EXPECT_EQ(bus_->board(0).lostBytes(), 128000u - Board::BufferSize);
    EXPECT_EQ(data().size(), Board::BufferSize);
    run(1000ms);
    EXPECT_EQ(bus_->board(0).lostBytes(), 128000u - Board::BufferSize);  // read in time now
}

TEST_F(SimulatedBoardTest, PlaysBackWhatItIsSent) {
    start(1);
    auto out = devices_[0]->makeTransfer(usb::EpPlayback);
    std::vector<std::uint8_t> block(4000);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 3);
    send(0, 0xA1, 0);  // mu-law: 8000 bytes a second
    send(0, 0xF0, 36);
    ASSERT_TRUE(out->submit(block.data(), block.size()));
    auto r = out->reap(10s);
    ASSERT_TRUE(r && r->ok());
    EXPECT_EQ(r->length, block.size());
    EXPECT_EQ(bus_->board(0).playback(), block);
    EXPECT_EQ(bus_->board(0).lineOutput(), 36);

    std::vector<int> queue;
    for (int step = 0; step < 8; ++step) {
        run(100ms);
        for (const auto& p : only(statuses(), 0x11)) queue.push_back(p[2] * 256 + p[3]);
    }
    ASSERT_FALSE(queue.empty());
    EXPECT_EQ(queue.back(), 0);  // half a second of sound has played out
    EXPECT_TRUE(std::is_sorted(queue.rbegin(), queue.rend()));
    EXPECT_LT(queue.front(), 4000);
}

TEST_F(SimulatedBoardTest, UnpluggedBoardEndsItsTransfersAndIsGone) {
    start(2);
    auto status = devices_[0]->makeTransfer(usb::EpStatus);
    auto data = devices_[0]->makeTransfer(usb::EpData);
    statuses();
    std::uint8_t sbuf[1024], dbuf[2048];
    ASSERT_TRUE(status->submit(sbuf, sizeof sbuf));
    ASSERT_TRUE(data->submit(dbuf, sizeof dbuf));
    bus_->board(0).unplug();
    for (auto* t : {status.get(), data.get()}) {
        auto r = t->reap(10s);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->kind, TransferResult::Kind::NoDevice);
    }
    EXPECT_FALSE(status->submit(sbuf, sizeof sbuf));
    const std::uint8_t ping[2] = {0xA4, 0};
    EXPECT_EQ(devices_[0]->bulkWrite(usb::EpCommand, ping, 2, 100ms), -1);
    EXPECT_EQ(bus_->count(usb::BoardVendor, usb::BoardProduct), 1);

    // Plugged in again it is found again, after the board still open.
    bus_->board(0).plugIn();
    devices_[0].reset();
    auto again = bus_->open(usb::BoardVendor, usb::BoardProduct, 4, nullptr);
    ASSERT_EQ(again.size(), 1u);  // board 1 is still open elsewhere
    EXPECT_TRUE(bus_->board(0).opened());
}

TEST_F(SimulatedBoardTest, SilentBoardSendsNothingUntilItRecovers) {
    start(1);
    run(100ms);
    statuses();
    data();
    bus_->board(0).setSilent(true);
    send(0, 0xA4, 0);
    clock_.advance(2000ms);
    auto status = devices_[0]->makeTransfer(usb::EpStatus);
    std::uint8_t buf[1024];
    ASSERT_TRUE(status->submit(buf, sizeof buf));
    EXPECT_FALSE(status->reap(300ms));  // the board ignores the ping and sends no data
    EXPECT_TRUE(data().empty());

    bus_->board(0).setSilent(false);
    send(0, 0xA4, 0);
    clock_.advance(1000ms);  // board time stood still; the last answer was at its start
    bool answered = false;
    for (int i = 0; i < 20 && !answered; ++i) {
        auto r = status->reap(10s);
        ASSERT_TRUE(r && r->ok());
        answered = buf[0] == 0xA4;
        if (!answered) {
            ASSERT_TRUE(status->submit(buf, sizeof buf));
        }
    }
    EXPECT_TRUE(answered);
}

TEST_F(SimulatedBoardTest, SpeaksOnEveryChannelWithPauses) {
    start(1, true);
    send(0, 2, 0x0F);
    for (int c = 0; c < 4; ++c) send(0, 15, static_cast<std::uint8_t>(c << 6 | 1));
    std::array<int, 4> rises{}, falls{};
    std::array<int, 4> loudest{};
    std::vector<std::uint8_t> last{0x84, 0, 0, 0, 0};
    for (int step = 0; step < 150; ++step) {  // 15 s
        run(100ms);
        data();
        for (const auto& p : statuses()) {
            if (p[0] >= 0x80 && p[0] <= 0x83) loudest[p[0] - 0x80u] = std::max<int>(loudest[p[0] - 0x80u], p[1]);
            if (p[0] != 0x84) continue;
            for (int c = 0; c < 4; ++c) {
                rises[static_cast<std::size_t>(c)] += !last[1 + c] && p[1 + c];
                falls[static_cast<std::size_t>(c)] += last[1 + c] && !p[1 + c];
            }
            last = p;
        }
    }
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        EXPECT_GE(loudest[static_cast<std::size_t>(c)], 3);
        EXPECT_GE(rises[static_cast<std::size_t>(c)], 1);
        EXPECT_GE(falls[static_cast<std::size_t>(c)], 1);
    }
}

}  // namespace
}  // namespace kv::sim
