#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "collected_alerts.h"
#include "engine/alerts.h"
#include "engine/boards.h"
#include "engine/fetch.h"
#include "engine/options.h"
#include "engine/strings.h"
#include "pump.h"
#include "scripted_bus.h"
#include "support/fixture.h"

namespace kv {
namespace {

using test::Bytes;
using test::Commands;
using test::Alerts;

class BoardsTest : public test::AlertingTest {
protected:
    void SetUp() override {
        AlertingTest::SetUp();
        options_ = std::make_unique<TOptions>();
        ProgramOptions = options_.get();
        sink_.take();  // what reading the settings had to say
    }
    void TearDown() override {
        recorder_.reset();
        ProgramOptions = nullptr;
        options_.reset();
        AlertingTest::TearDown();
    }

    // Boards answering these numbers, in bus order.
    void attach(std::initializer_list<int> numbers) {
        for (int n : numbers) bus_.add()->number = n;
    }
    void start(int numberOfBoards) {
        options_->NumberOfBoards = numberOfBoards;
        recorder_ = std::make_unique<TRecorderKZ310>(bus_);
    }
    TBoardKZ310& board(int slot) { return *recorder_->Boards[slot]; }
    Commands commands(int device) { return bus_.boards[device]->commands(); }
    static int count(const Commands& commands, std::uint8_t code) {
        int n = 0;
        for (auto [c, v] : commands) n += c == code;
        return n;
    }

    std::unique_ptr<TOptions> options_;
    test::ScriptedBus bus_;
    std::unique_ptr<TRecorderKZ310> recorder_;
};

TEST_F(BoardsTest, BoardsTakeTheSlotOfTheirNumberAndEmptySlotsGetDummies) {
    constexpr int Dummy = -1;
    struct Case {
        const char* name;
        int numberOfBoards;
        std::vector<std::optional<int>> numbers;  // nullopt: the device cannot be opened
        std::vector<int> slots;                   // the device in each slot, or Dummy
        std::vector<int> requests;                // number requests each device got
        Alerts alerts;
    };
    const Alerts twoFailures{{"TBoardKZ310() exception", 4}, {"TBoardKZ310() exception", 4}};
    const std::vector<Case> cases = {
        // 7 is no number (five requests); the second board numbered 2 is refused; the fifth
        // device is left closed.
        {"five devices", 4, {2, 7, 2, 0, 1}, {3, Dummy, 0, Dummy}, {1, 5, 1, 1, 0}, twoFailures},
        {"number beyond the count", 2, {2, 1}, {Dummy, 1}, {1, 1},
         {{"TBoardKZ310() exception", 4}}},
        {"a device that cannot be opened", 2, {std::nullopt, 0}, {1, Dummy}, {0, 1},
         {{"Не удается открыть плату записи: busy", 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& number : c.numbers) {
            auto b = bus_.add();
            if (number) {
                b->number = *number;
            } else {
                b->openFailure = "busy";
            }
        }
        start(c.numberOfBoards);
        EXPECT_EQ(sink_.take(), c.alerts);
        for (int slot = 0; slot < c.numberOfBoards; ++slot) {
            SCOPED_TRACE(slot);
            ASSERT_TRUE(recorder_->Boards[slot]);
            EXPECT_EQ(board(slot).Number, slot);
            EXPECT_EQ(board(slot).HasDevice(), c.slots[slot] != Dummy);
            EXPECT_EQ(board(slot).Model, c.slots[slot] != Dummy ? 1 : -1);
            for (int ch = 0; ch < ChannelsPerBoard; ++ch) {
                EXPECT_EQ(ChannelSources[slot * 4 + ch].load(), board(slot).Channels[ch].get());
                EXPECT_EQ(board(slot).Channels[ch]->Header.Channel, slot * 4 + ch);
            }
        }
        for (std::size_t d = 0; d < c.numbers.size(); ++d) {
            SCOPED_TRACE(d);
            const bool used = std::find(c.slots.begin(), c.slots.end(), int(d)) != c.slots.end();
            EXPECT_EQ(bus_.boards[d]->isOpen(), used);
            EXPECT_EQ(count(commands(int(d)), Command::ReportNumber), c.requests[d]);
        }
        recorder_.reset();
        for (const auto& source : ChannelSources) EXPECT_EQ(source.load(), nullptr);
        EXPECT_EQ(ChannelSourceCount, 0);
        bus_.boards.clear();
    }
}

TEST_F(BoardsTest, TheNumberRequestReadsOnlyWhatEachReadBrought) {
    auto b = bus_.add();  // answers nothing by itself
    b->queueRead(Bytes{StatusPacket::PingAnswer});  // answered with a ping
    b->queueRead(std::nullopt);               // a failed read ends the attempt,
    b->queueRead(Bytes{});                    // and so does an empty packet
    b->queueRead(Bytes{0x55, 1});             // other packets are skipped,
    b->queueRead(Bytes{StatusPacket::Signals, 0, 1, 0, 0});  // but a detector state is kept
    b->queueRead(Bytes{StatusPacket::Number});      // and so is one too short for a number
    b->queueRead(Bytes{StatusPacket::Number, 3});
    start(4);
    EXPECT_EQ(board(3).Number, 3);
    EXPECT_TRUE(board(3).HasDevice());
    EXPECT_EQ(b->commands(),
              (Commands{{Command::ReportNumber, 0}, {Command::Ping, 0}, {Command::ReportNumber, 0},
                        {Command::ReportNumber, 0}}));
    // The board will not report that state again until it changes.
    EXPECT_TRUE(test::pumpUntil([&] { return board(3).Channels[1]->Recording.load(); }));
    EXPECT_FALSE(board(3).Channels[0]->Recording);
}

TEST_F(BoardsTest, ProgrammingSendsTheSettingsInOrderAndModel1RecordsMuLaw) {
    attach({0});
    auto& o = options_->Board[0];
    o.CompressionMethod = 2;  // not recorded by this model
    for (int c = 0; c < 4; ++c) {
        auto& ch = o.Channel[c];
        ch.StartLen = 40 + c;  // five bits reach the board
        ch.StartLevel = c % 2;
        ch.RecordGain = 100 + c;
        ch.AGC = c != 1;
        ch.StopLen = 70 + c;  // six bits
        ch.StartByLevel = c != 3;
    }
    o.Channel[0].Type = 1;
    o.Channel[0].COMSpeed = 4;
    start(2);
    EXPECT_EQ(board(0).Compression, 5);
    EXPECT_EQ(o.CompressionMethod, 5);
    EXPECT_EQ(board(0).Channels[2]->Header.Compression, 5);
    bus_.boards[0]->clearCommands();
    sink_.take();

    recorder_->ProgramBoards();
    EXPECT_EQ(commands(0), (Commands{
                               {0xF0, 0}, {0xF0, 46},
                               {3, 4},     // telemetry speed of channel 0
                               {1, 5},     // mu-law's mode
                               {0, 0 << 6 | 8}, {0, 1 << 6 | 9 | 0x20},
                               {0, 2 << 6 | 10}, {0, 3 << 6 | 11 | 0x20},
                               {5, 100}, {6, 101}, {7, 102}, {8, 103},
                               {11, 0b1101},
                               {15, 0 << 6 | 6}, {15, 1 << 6 | 7}, {15, 2 << 6 | 8}, {15, 3 << 6 | 9},
                               {2, 0b0111},
                           }));
    EXPECT_EQ(sink_.take(), (Alerts{{"Не найдена плата №2", 4}}));
}

TEST_F(BoardsTest, TheLineOutputFollowsDirectControlAndPlayback) {
    attach({0, 1, 2});
    start(3);
    for (auto& b : bus_.boards) b->clearCommands();
    const auto outputs = [&] {
        std::vector<Commands> all;
        for (auto& b : bus_.boards) {
            all.push_back(b->commands());
            b->clearCommands();
        }
        return all;
    };
    recorder_->SetDirectControl(5);
    EXPECT_EQ(outputs(), (std::vector<Commands>{{{0xF0, 37}}, {{0xF0, 0x21}}, {{0xF0, 37}}}));
    recorder_->ClearDirectControl();
    EXPECT_EQ(outputs(), (std::vector<Commands>{{{0xF0, 38}}, {{0xF0, 37}}, {{0xF0, 37}}}));
    recorder_->Playing = true;  // the playback stays on the output
    recorder_->ClearDirectControl();
    EXPECT_EQ(outputs(), (std::vector<Commands>{{{0xF0, 36}}, {{0xF0, 37}}, {{0xF0, 37}}}));
    recorder_->Playing = false;
}

TEST_F(BoardsTest, ThePlaybackRunSwitchesTheOutputWithItsFirstBlock) {
    attach({0});
    start(1);
    auto b = bus_.boards[0];
    b->clearCommands();
    std::array<std::uint8_t, 64> block{};
    EXPECT_EQ(recorder_->WritePcm(block.data(), 0, false, 5), -1);
    EXPECT_FALSE(recorder_->Playing);
    EXPECT_TRUE(b->commands().empty());

    EXPECT_EQ(recorder_->WritePcm(block.data(), block.size(), true, 4), 64);
    ASSERT_TRUE(recorder_->PlaybackContext->reap(std::chrono::seconds(1)));
    EXPECT_EQ(recorder_->WritePcm(block.data(), block.size(), true, 4), 64);
    EXPECT_TRUE(recorder_->Playing);
    EXPECT_EQ(b->commands(), (Commands{{0xA2, 0}, {0xF0, 47}}));
}

TEST_F(BoardsTest, TheTailTrimCutsTheStopDelayLessTwoSecondsOnlyWhenStartingByLevel) {
    struct Case {
        bool startByLevel;
        int stopLen;
        std::uint8_t compression;
        std::int32_t trim;
    };
    for (const Case& c : {Case{true, 10, 5, -64000}, Case{true, 10, 4, -32000},
                          Case{true, 2, 5, 0}, Case{false, 10, 5, 0}}) {
        SCOPED_TRACE(testing::Message() << c.startByLevel << " " << c.stopLen << " "
                                        << int(c.compression));
        options_->Board[0].CompressionMethod = c.compression;
        options_->Board[0].Channel[1].StartByLevel = c.startByLevel;
        options_->Board[0].Channel[1].StopLen = c.stopLen;
        start(1);  // a dummy board: the setting stands
        for (const auto& writer : board(0).Channels[1]->Writers) {
            if (writer) {
                EXPECT_EQ(writer->TailTrim, c.trim);
            }
        }
        recorder_.reset();
    }
}

TEST_F(BoardsTest, ReopeningRebuildsAndReprogramsTheBoards) {
    attach({0});
    start(1);
    auto* oldChannel = ChannelSources[0].load();
    EXPECT_NE(oldChannel, nullptr);
    auto b = bus_.boards[0];
    b->clearCommands();
    sink_.take();

    recorder_->ReopenDriver();
    EXPECT_TRUE(b->isOpen());
    EXPECT_TRUE(recorder_->FetchThread && !recorder_->FetchThread->Finished());
    const auto sent = b->commands();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0], (std::pair<std::uint8_t, std::uint8_t>{0x10, 0}));  // numbered again
    EXPECT_EQ(sent[1], (std::pair<std::uint8_t, std::uint8_t>{0xF0, 0}));  // then programmed
    EXPECT_EQ(ChannelSources[0].load(), board(0).Channels[0].get());
    EXPECT_EQ(ChannelSourceCount, 4);
    EXPECT_EQ(sink_.take(), (Alerts{{"Запись остановлена", 4},
                                    {"Обнаружено 1 USB устройств ", 4},
                                    {"Переинициализация драйвера USB завершена", 4}}));
}

}  // namespace
}  // namespace kv
