// Telemetry through a simulated board: the player's commands, the feed that follows the
// board's queue, data the board could not take yet, a board that falls silent, and gaps
// between telemetry records. The test's clock drives the board's time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/exceptions.h"
#include "mixer/core/mixer.h"
#include "mixer_support.h"
#include "platform/clock.h"
#include "simulator/simulated_bus.h"

namespace kv::mixer {
namespace {

using namespace std::chrono_literals;
using test::At;
using Bytes = std::vector<std::uint8_t>;
using sim::BoardCommand;

// Bytes that are never 0 and do not repeat within a feed.
std::string Telemetry(std::size_t n, int seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(1 + (i * 7 + i / 253 + static_cast<std::size_t>(seed)) % 255);
    return s;
}

class TelemetryTest : public test::MixerTest {
protected:
    void SetUp() override {
        MixerTest::SetUp();
        clock_ = std::make_unique<sys::ManualClock>(At(0));
        sys::setClock(clock_.get());
    }
    void TearDown() override {
        mixer_.reset();
        player_.reset();
        bus_.reset();
        sys::setClock(nullptr);
        MixerTest::TearDown();
    }
    void makeBus(int boards = 1) {
        bus_ = std::make_unique<sim::SimulatedBus>(
            sim::SimulatedBusOptions{.boards = boards, .speed = 1, .speech = false});
    }
    void makeMixer() {
        makeBus();
        mixer_ = std::make_unique<TMixer>(ui_, TMixerOutputs{"null", bus_.get(), &noRecorder_});
        ASSERT_TRUE(mixer_->HasBoard());
    }
    sim::Board& board() { return bus_->board(0); }

    // Moves board time on by one timer period and waits until the board has lived it (a
    // silent board lives nothing).
    void advance(std::chrono::milliseconds step = 50ms) {
        const double before = board().boardTime();
        clock_->advance(step);
        if (silent_) return;
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (board().boardTime() < before + step.count() * 1e-3 - 1e-6 &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
    }
    // The window's timer until playing ends, at most limit of board time.
    void playToTheEnd(double limitSeconds = 120) {
        mixer_->Play();
        for (double t = 0; mixer_->Playing() && t < limitSeconds; t += 0.05) {
            mixer_->Pump();
            advance();
        }
    }
    std::vector<BoardCommand> playCommands() {
        std::vector<BoardCommand> out;
        for (const auto& c : board().commands()) {
            if (c.code == 0xF0 || c.code == 0xA0 || c.code == 0xA1) out.push_back(c);
        }
        return out;
    }

    const bool noRecorder_ = false;
    bool silent_ = false;
    std::unique_ptr<sys::ManualClock> clock_;
    std::unique_ptr<sim::SimulatedBus> bus_;
    std::unique_ptr<TKZ310Player> player_;
    std::unique_ptr<TMixer> mixer_;
};

TEST_F(TelemetryTest, ThePlayerSetsUpTheFirstBoardAndPlaysOnlyThere) {
    makeBus(2);
    player_ = std::make_unique<TKZ310Player>(*bus_);
    EXPECT_TRUE(board().opened());
    EXPECT_TRUE(bus_->board(1).opened());  // claimed, so nobody else plays on it meanwhile
    const std::vector<BoardCommand> setUp = {{0xF0, 0x00}, {0xF0, 0x2E}, {0x01, 0x05},
                                             {0x00, 0x0D}, {0xA0, 0x00}, {0xF0, 0x26}};
    EXPECT_EQ(board().commands(), setUp);

    const Bytes data(1000, 7);
    player_->Send(data.data(), data.size());
    player_->Send(data.data(), data.size());
    player_->Stop();
    player_->Send(data.data(), data.size());
    EXPECT_EQ(playCommands(), (std::vector<BoardCommand>{{0xF0, 0x00}, {0xF0, 0x2E}, {0xA0, 0x00},
                                                         {0xF0, 0x26}, {0xA1, 0x00}, {0xF0, 0x24},
                                                         {0xA0, 0x00}, {0xF0, 0x26}, {0xA1, 0x00},
                                                         {0xF0, 0x24}}));
    EXPECT_EQ(board().playback().size(), 3000u);
    EXPECT_TRUE(bus_->board(1).commands().empty());
    EXPECT_TRUE(bus_->board(1).playback().empty());

    EXPECT_TRUE(player_->SetVolume(128));
    EXPECT_EQ(board().commands().back(), (BoardCommand{0x09, 128}));
}

TEST_F(TelemetryTest, NoBoardOnTheBusIsAnError) {
    bus_ = std::make_unique<sim::SimulatedBus>(sim::SimulatedBusOptions{.boards = 0});
    EXPECT_THROW(TKZ310Player{*bus_}, EIOError);
}

// What the board cannot take yet is kept and goes out later, so the board receives every
// byte of the feed in order; its status packets, not a guess, say how much it holds.
TEST_F(TelemetryTest, DataTheBoardCouldNotTakeYetIsSentLater) {
    makeBus();
    player_ = std::make_unique<TKZ310Player>(*bus_);
    const std::string feed = Telemetry(3 * TelemetryFeedBytes, 0);
    std::size_t offered = 0;
    for (int tick = 0; tick < 400 && board().playback().size() < feed.size(); ++tick) {
        player_->Pump();
        const int queued = player_->QueuedCount();
        ASSERT_NE(queued, -1);
        if (queued <= TelemetryQueueLimit && offered < feed.size()) {
            player_->Send(reinterpret_cast<const std::uint8_t*>(feed.data()) + offered,
                          TelemetryFeedBytes);
            offered += TelemetryFeedBytes;
            // The board holds at most 32768 bytes: the second feed does not fit at once.
            EXPECT_LE(board().queueLevel(), sim::Board::PlaybackQueueSize);
        }
        advance();
    }
    EXPECT_EQ(board().playback(), Bytes(feed.begin(), feed.end()));
    // Once all is played out, the count comes from the board's own report.
    for (int tick = 0; tick < 200 && player_->QueuedCount() != 0; ++tick) {
        player_->Pump();
        advance();
    }
    EXPECT_EQ(player_->QueuedCount(), 0);
}

TEST_F(TelemetryTest, ABoardThatStopsAnsweringEndsTheFeed) {
    makeMixer();
    ASSERT_TRUE(mixer_->AddFile(telemetry("0315_140509.0103", Telemetry(8000 * 60, 1), At(0))));
    mixer_->Play();
    for (int tick = 0; tick < 20; ++tick) {
        mixer_->Pump();
        advance();
    }
    ASSERT_TRUE(mixer_->Playing());
    board().setSilent(true);
    silent_ = true;
    const auto received = board().playback().size();
    for (int tick = 0; tick < 100 && mixer_->Playing(); ++tick) {
        mixer_->Pump();
        advance();
    }
    EXPECT_FALSE(mixer_->Playing());
    // At most what was kept went out after the board fell silent.
    EXPECT_LE(board().playback().size(), received + TelemetryFeedBytes);
}

// Two telemetry records 20 s apart: the silence between them is jumped once. The board still
// plays what it holds from before the jump, and that must not send the second record back
// to its start.
TEST_F(TelemetryTest, AGapIsJumpedOnceAndTheNextRecordPlaysOnce) {
    makeMixer();
    const std::string one = Telemetry(64000, 2), two = Telemetry(64000, 3);
    const Bytes first(one.begin(), one.end()), second(two.begin(), two.end());
    ASSERT_TRUE(mixer_->AddFile(telemetry("0315_140509.0103", one, At(0))));
    ASSERT_TRUE(mixer_->AddFile(telemetry("0315_140529.0103", two, At(20))));
    ASSERT_EQ(mixer_->ChannelCount(), 1);
    ASSERT_EQ(mixer_->TimeGrid().Count(), 2);
    playToTheEnd();
    EXPECT_FALSE(mixer_->Playing());

    const Bytes got = board().playback();
    ASSERT_GE(got.size(), first.size() + second.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), got.begin()));
    const auto resume = std::find_if(got.begin() + static_cast<long>(first.size()), got.end(),
                                     [](auto b) { return b != 0; });
    const auto silence = resume - got.begin() - static_cast<long>(first.size());
    EXPECT_GT(silence, 0);
    EXPECT_LT(silence, 12 * 8000) << "the gap was played, not jumped";
    ASSERT_GE(got.end() - resume, static_cast<long>(second.size()));
    EXPECT_TRUE(std::equal(second.begin(), second.end(), resume));
    EXPECT_TRUE(std::all_of(resume + static_cast<long>(second.size()), got.end(),
                            [](auto b) { return b == 0; }))
        << "the second record started over";
}

}  // namespace
}  // namespace kv::mixer
