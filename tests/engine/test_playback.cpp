// Playback through a simulated board 0. The test's clock drives both the board's time and the
// play position, so the sound the board plays can be compared byte for byte with the record.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "collected_alerts.h"
#include "engine/alerts.h"
#include "engine/boards.h"
#include "engine/options.h"
#include "engine/strings.h"
#include "engine/threadplayback.h"
#include "foundation/strings.h"
#include "platform/clock.h"
#include "pump.h"
#include "simulator/simulated_bus.h"
#include "support/fixture.h"
#include "support/records.h"

namespace kv {
namespace {

using namespace std::chrono_literals;
using test::Alerts;
using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t Block = TThreadPlayBack::BlockSize;

// Ten seconds of mu-law that never repeats within a block, and never holds a zero; another
// seed gives another sound.
std::string Sound(std::size_t n = 80000, std::size_t seed = 0) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(1 + (i * 7 + i / 251 + seed * 31) % 254);
    return s;
}

Bytes Of(const std::string& s) { return Bytes(s.begin(), s.end()); }

class PlaybackTest : public test::AlertingTest {
protected:
    void SetUp() override {
        AlertingTest::SetUp();
        installFoundationStrings();
        clock_ = std::make_unique<sys::ManualClock>(
            encodeDateTime({2004, 3, 16, 9, 0, 0, 0}).value());
        sys::setClock(clock_.get());
        options_ = std::make_unique<TOptions>();
        options_->NumberOfBoards = 1;
        ProgramOptions = options_.get();
        sink_.take();  // what reading the settings had to say
    }
    void TearDown() override {
        TThreadPlayBack::ShowWarning = nullptr;
        player_.reset();
        RecorderKZ310 = nullptr;
        recorder_.reset();
        bus_.reset();
        ProgramOptions = nullptr;
        options_.reset();
        sys::setClock(nullptr);
        AlertingTest::TearDown();
    }

    void start(int boards = 1) {
        bus_ = std::make_unique<sim::SimulatedBus>(
            sim::SimulatedBusOptions{.boards = boards, .speed = 1, .speech = false});
        recorder_ = std::make_unique<TRecorderKZ310>(*bus_);
        RecorderKZ310 = recorder_.get();
        player_ = std::make_unique<TThreadPlayBack>();
    }
    sim::Board& board() { return bus_->board(0); }

    std::string record(const std::string& data, int compression = 5, int type = 0,
                       const char* name = "0315_140509.0103") {
        auto info = test::SampleInfo(compression);
        info.DataType = static_cast<std::uint8_t>(type);
        return test::WriteRecord(driveC_ / "2004.03.15  14.05" / name, info, data);
    }

    // The board holds all it can and the next block waits for room, or nothing plays, or
    // the board has all that the test expects of this run.
    bool settled(std::size_t expected) {
        if (!player_->IsPlaying()) return true;
        if (board().playback().size() >= expected) return true;
        const auto* transfer = recorder_->PlaybackContext.get();
        return transfer->inFlight() &&
               board().queueLevel() + Block > sim::Board::PlaybackQueueSize;
    }
    // Half a second of board and play time at a time, the thread refilling in between (so
    // the queue never runs dry), until done holds.
    bool play(const std::function<bool()>& done, std::size_t expected = SIZE_MAX) {
        for (int step = 0; step < 200; ++step) {
            if (!test::pumpUntil([&] { return settled(expected) || done(); })) return false;
            if (done()) return true;
            const double before = board().boardTime();
            clock_->advance(500ms);
            if (!test::pumpUntil([&] { return board().boardTime() >= before + 0.499; })) return false;
        }
        return false;
    }

    // The playback commands, in order.
    std::vector<sim::BoardCommand> playbackCommands() {
        std::vector<sim::BoardCommand> out;
        for (const auto& c : board().commands()) {
            if (c.code == Command::Output || (c.code >= Command::StopPlayback && c.code <= Command::PlayFormat236))
                out.push_back(c);
        }
        return out;
    }

    std::unique_ptr<sys::ManualClock> clock_;
    std::unique_ptr<TOptions> options_;
    std::unique_ptr<sim::SimulatedBus> bus_;
    std::unique_ptr<TRecorderKZ310> recorder_;
    std::unique_ptr<TThreadPlayBack> player_;
};

TEST_F(PlaybackTest, TheBoardPlaysExactlyTheRecordThroughPauseResumeAndLoop) {
    start();
    const std::string sound = Sound();
    const Bytes zeros(Block, 0);
    ASSERT_TRUE(player_->Open(record(sound)));
    EXPECT_TRUE(player_->IsPlaying());

    // Pause at 3.5 s: the board has played 28000 bytes and holds more that it drops.
    ASSERT_TRUE(play([&] { return clock_->monotonic() >= 3500ms; }));
    const Bytes first = board().playback();
    const std::size_t played = first.size() - board().queueLevel();
    EXPECT_EQ(played, 28000u);
    EXPECT_EQ(player_->GetPositionText(), "00:00:03");
    player_->LoopMode = true;
    player_->Pause();
    EXPECT_FALSE(player_->IsPlaying());
    EXPECT_EQ(player_->GetPositionSeconds(), 3);
    std::this_thread::sleep_for(50ms);  // the block that was waiting must not reach the board
    EXPECT_EQ(board().playback().size(), first.size());
    EXPECT_EQ(board().queueLevel(), 0u);

    // Resume from 3.5 s; with loop on, the end stops at the start and asks for a replay.
    player_->Play();
    const std::size_t second = first.size() + sound.size() - 28000 + Block;
    ASSERT_TRUE(play([&] { return player_->ReplayRequested.load(); }, second));
    EXPECT_FALSE(player_->IsPlaying());
    EXPECT_FALSE(player_->IsEmpty());
    EXPECT_EQ(player_->GetPositionSeconds(), 0);
    EXPECT_FALSE(player_->NextRequested);

    // The replay, loop off: the file closes at its end and the next item is asked for.
    player_->ReplayRequested = false;
    player_->LoopMode = false;
    player_->Play();
    const std::size_t third = second + sound.size() + Block;
    ASSERT_TRUE(play([&] { return player_->NextRequested.load(); }, third));
    EXPECT_TRUE(player_->IsEmpty());
    EXPECT_EQ(board().queueLevel(), 0u);  // each end was played out

    const Bytes all = board().playback();
    ASSERT_EQ(all.size(), third);
    // What the board played: the first run up to the pause, the rest after it, each end
    // followed by its block of zeros.
    Bytes heard(all.begin(), all.begin() + static_cast<long>(played));
    heard.insert(heard.end(), all.begin() + static_cast<long>(first.size()), all.end());
    Bytes once = Of(sound);
    once.insert(once.end(), zeros.begin(), zeros.end());
    Bytes expected = once;
    expected.insert(expected.end(), once.begin(), once.end());
    EXPECT_TRUE(heard == expected);
    // And what it was sent beyond that, before the pause, was the record's next bytes.
    EXPECT_TRUE(std::equal(first.begin(), first.end(), Of(sound).begin()));

    const std::vector<sim::BoardCommand> runs = {
        {0xA1, 0}, {0xF0, 36}, {0xF0, 38}, {0xA0, 0},  // the pause cuts at once
        {0xA1, 0}, {0xF0, 36}, {0xA0, 1},  {0xF0, 38},  // the end plays out
        {0xA1, 0}, {0xF0, 36}, {0xA0, 1},  {0xF0, 38},
    };
    EXPECT_EQ(playbackCommands(), runs);
    EXPECT_TRUE(sink_.take().empty());
}

TEST_F(PlaybackTest, APositionSetWhileStoppedIsWhereTheNextPlayStarts) {
    start();
    const std::string sound = Sound();
    ASSERT_TRUE(player_->Open(record(sound)));
    ASSERT_TRUE(play([&] { return clock_->monotonic() >= 1000ms; }));
    player_->SetPositionSeconds(7);  // ignored while playing
    EXPECT_EQ(player_->GetPositionSeconds(), 1);

    player_->Pause();
    player_->SetPositionSeconds(5);
    EXPECT_EQ(player_->GetPositionText(), "00:00:05");
    const std::size_t before = board().playback().size();
    player_->Play();
    ASSERT_TRUE(test::pumpUntil([&] { return settled(SIZE_MAX); }));
    const Bytes all = board().playback();
    ASSERT_GT(all.size(), before);
    const Bytes bytes = Of(sound);
    EXPECT_TRUE(std::equal(all.begin() + static_cast<long>(before), all.end(), bytes.begin() + 40000));

    player_->Stop(0);
    EXPECT_EQ(player_->GetPositionSeconds(), 0);
    EXPECT_FALSE(player_->IsEmpty());
}

TEST_F(PlaybackTest, TheOutputIsSwitchedForTheRecordsFormatAndType) {
    struct Case {
        const char* name;
        int compression, type;
        std::vector<sim::BoardCommand> start;
    };
    const Case cases[] = {
        {"voice, mu-law", 5, 0, {{0xA1, 0}, {0xF0, 36}}},
        {"telemetry", 5, 1, {{0xA1, 0}, {0xF0, 47}}},
        {"voice, compression 4", 4, 0, {{0xA2, 0}, {0xF0, 36}}},
        {"voice, compression 6", 6, 0, {{0xA3, 0}, {0xF0, 36}}},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = playbackCommands().size();
        ASSERT_TRUE(player_->Open(record(Sound(), c.compression, c.type)));
        const auto commands = playbackCommands();
        ASSERT_GE(commands.size(), before + 2);
        EXPECT_EQ(std::vector<sim::BoardCommand>(commands.begin() + static_cast<long>(before),
                                                 commands.begin() + static_cast<long>(before) + 2),
                  c.start);
        player_->Close(0);
    }
}

TEST_F(PlaybackTest, TextsFollowTheOpenFile) {
    start();
    EXPECT_EQ(player_->GetStatusText(), "Воспроизведения нет");
    EXPECT_EQ(player_->GetHintText(), "Воспроизведения нет");
    EXPECT_EQ(player_->GetPositionText(), "-");
    EXPECT_EQ(player_->GetDurationText(), "-");

    ASSERT_TRUE(player_->Open(record(Sound())));
    player_->Pause();
    EXPECT_EQ(player_->GetStatusText(), "Диспетчер (#4) 15.03.2004 14:05:09");
    EXPECT_EQ(player_->GetHintText(), "Диспетчер (#4)\n15 марта 2004 г. 14:05:09\n00:00:00");
    EXPECT_EQ(player_->GetDurationText(), "00:00:10");
    EXPECT_EQ(player_->DurationSeconds.load(), 10);
}

TEST_F(PlaybackTest, APendingFileIsKeptOnlyWhileNothingIsOpenAndOpensOnDemand) {
    start();
    const auto a = record(Sound(), 5, 0, "0315_140509.0103");
    const auto b = record(Sound(), 5, 0, "0315_150000.0103");
    EXPECT_FALSE(player_->OpenPending());
    EXPECT_FALSE(player_->SetPendingFile((driveC_ / "none").string(), PendingRecordList, 1));

    ASSERT_TRUE(player_->SetPendingFile(a, PendingHistoryList, 7));
    EXPECT_EQ(player_->PendingCaption(), "15.03.2004 14:05:09 (#4)");
    ASSERT_TRUE(player_->OpenPending());
    EXPECT_EQ(player_->CurrentKind, PendingHistoryList);
    EXPECT_EQ(player_->CurrentIndex, 7);

    EXPECT_FALSE(player_->SetPendingFile(b, PendingRecordList, 2));  // a file is open
    player_->Close(0);
    EXPECT_TRUE(player_->SetPendingFile(b, PendingRecordList, 2));
}

TEST_F(PlaybackTest, ARecordThatCannotBeOpenedIsReportedAndSkipped) {
    start();
    const auto gone = record(Sound());
    ASSERT_TRUE(player_->SetPendingFile(gone, PendingRecordList, 3));
    std::filesystem::remove(gone);
    EXPECT_FALSE(player_->OpenPending());
    EXPECT_TRUE(player_->IsEmpty());
    EXPECT_FALSE(player_->IsPlaying());
    const auto alerts = sink_.take();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].first.rfind("Ошибка открытия файла " + gone, 0), 0u) << alerts[0].first;

    // The next one plays.
    EXPECT_TRUE(player_->Open(record(Sound(), 5, 0, "0315_150000.0103")));
    EXPECT_TRUE(player_->IsPlaying());
}

TEST_F(PlaybackTest, StopPauseOrAnotherRecordDuringThePlayOutEndItAtOnceAndNothingFollows) {
    start();
    const std::string sound = Sound();
    const std::string next = Sound(80000, 5);  // more than the board holds: it plays on
    const auto path = record(sound);
    const auto nextPath = record(next, 5, 0, "0315_150000.0103");
    const std::vector<sim::BoardCommand> playOut = {{0xA0, 1}};
    const std::vector<sim::BoardCommand> cut = {{0xF0, 38}, {0xA0, 0}};
    const std::vector<sim::BoardCommand> restart = {{0xA1, 0}, {0xF0, 36}};
    enum class Command { Stop, Pause, Next };
    for (Command command : {Command::Stop, Command::Pause, Command::Next}) {
        SCOPED_TRACE(static_cast<int>(command));
        const auto start = board().playback().size();
        ASSERT_TRUE(player_->Open(path));
        // Up to the zero block: the board holds seconds of the record's end and plays them out.
        ASSERT_TRUE(play([&] { return board().playback().size() == start + sound.size() + Block; }));
        ASSERT_TRUE(test::pumpUntil([&] {
            const auto c = playbackCommands();
            return std::equal(playOut.begin(), playOut.end(), c.end() - 1);
        }));
        ASSERT_GT(board().queueLevel(), 0u);
        EXPECT_TRUE(player_->IsPlaying());

        // The board's clock stands still: only the operator can end this play-out now.
        const auto before = playbackCommands().size();
        switch (command) {
            case Command::Stop:
                player_->Close(0);
                EXPECT_TRUE(player_->IsEmpty());
                EXPECT_FALSE(player_->IsPlaying());
                break;
            case Command::Pause:
                player_->Pause();
                EXPECT_FALSE(player_->IsEmpty());
                EXPECT_FALSE(player_->IsPlaying());
                break;
            case Command::Next: {
                const auto cutAt = board().playback().size();
                ASSERT_TRUE(player_->Open(nextPath));
                EXPECT_TRUE(player_->IsPlaying());
                const Bytes all = board().playback();
                ASSERT_GT(all.size(), cutAt);
                EXPECT_TRUE(std::equal(all.begin() + static_cast<long>(cutAt), all.end(), Of(next).begin()));
                break;
            }
        }
        auto expected = cut;
        if (command == Command::Next) expected.insert(expected.end(), restart.begin(), restart.end());
        const auto c = playbackCommands();
        EXPECT_EQ(std::vector<sim::BoardCommand>(c.begin() + static_cast<long>(before), c.end()), expected);
        // The ended file asks for no other.
        EXPECT_FALSE(player_->NextRequested);
        EXPECT_FALSE(player_->ReplayRequested);
        player_->Close(0);
    }
}

// As the playback bar walks a list: each record's end asks for the next, which is opened.
TEST_F(PlaybackTest, ShortRecordsPlayToTheirEndsOneAfterAnotherInOrder) {
    start();
    const std::size_t sizes[] = {5000, 9000, 4096, 12000, 700};
    std::vector<std::string> paths, sounds;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        sounds.push_back(Sound(sizes[i], i + 1));
        paths.push_back(record(sounds.back(), 5, 0, ("0315_1405" + std::to_string(10 + i) + ".0103").c_str()));
    }
    const Bytes zeros(Block, 0);
    for (bool stopInPlayOut : {false, true}) {
        SCOPED_TRACE(stopInPlayOut ? "stopped during the third play-out" : "to the end");
        const std::size_t before = board().playback().size();
        Bytes expected;
        std::size_t last = std::size(sizes);
        ASSERT_TRUE(player_->Open(paths[0]));
        for (std::size_t i = 0; i < std::size(sizes); ++i) {
            SCOPED_TRACE(i);
            expected.insert(expected.end(), sounds[i].begin(), sounds[i].end());
            expected.insert(expected.end(), zeros.begin(), zeros.end());
            if (stopInPlayOut && i == 2) {
                ASSERT_TRUE(play([&] { return board().playback().size() == before + expected.size(); }));
                player_->Close(0);
                last = i + 1;
                break;
            }
            ASSERT_TRUE(play([&] { return player_->NextRequested.load(); }, before + expected.size()));
            // All of it reached the board and was played before the next was asked for.
            EXPECT_EQ(board().playback().size(), before + expected.size());
            EXPECT_EQ(board().queueLevel(), 0u);
            player_->NextRequested = false;
            if (i + 1 < std::size(sizes)) {
                ASSERT_TRUE(player_->Open(paths[i + 1]));
            }
        }
        // Given all the time it wants, the board plays nothing more and nobody asks for more.
        for (int step = 0; step < 12; ++step) {
            const double at = board().boardTime();
            clock_->advance(500ms);
            ASSERT_TRUE(test::pumpUntil([&] { return board().boardTime() >= at + 0.499; }));
        }
        EXPECT_FALSE(player_->NextRequested);
        EXPECT_TRUE(player_->IsEmpty());
        const Bytes all = board().playback();
        EXPECT_TRUE(Bytes(all.begin() + static_cast<long>(before), all.end()) == expected)
            << (all.size() - before) << " bytes played of " << expected.size() << ", records " << last;
    }
}

TEST_F(PlaybackTest, AnEmptyQueueReportedBeforeTheRecordReachedTheBoardEndsNothing) {
    start();
    const std::string sound = Sound(80000, 7);
    ASSERT_TRUE(player_->Open(record(sound)));
    // A report of the empty queue that the board made before the record's first block
    // arrived, read by the fetch thread only now.
    recorder_->PlaybackDone = true;
    ASSERT_TRUE(play([&] { return player_->NextRequested.load(); }, sound.size() + Block));
    EXPECT_EQ(board().queueLevel(), 0u);
    Bytes expected = Of(sound);
    expected.resize(sound.size() + Block, 0);
    EXPECT_TRUE(board().playback() == expected) << board().playback().size() << " bytes played";
}

// CPU time of this process's thread of that name, in clock ticks.
long ThreadTicks(const std::string& name) {
    DIR* tasks = ::opendir("/proc/self/task");
    long ticks = -1;
    while (dirent* e = tasks ? ::readdir(tasks) : nullptr) {
        const std::string dir = std::string("/proc/self/task/") + e->d_name;
        std::ifstream comm(dir + "/comm");
        std::string n;
        if (!std::getline(comm, n) || n != name) continue;
        std::ifstream stat(dir + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string f;
        for (int i = 3; i <= 13; ++i) fields >> f;  // state .. cmajflt
        long utime = 0, stime = 0;
        fields >> utime >> stime;
        ticks = utime + stime;
    }
    if (tasks) ::closedir(tasks);
    return ticks;
}

TEST_F(PlaybackTest, CompressionWarningOnlyForARealBoardThatCannotPlayIt) {
    struct Case {
        const char* name;
        int boards, compression, type;
        bool warned;
    };
    const Case cases[] = {
        {"model 1, compression 2", 1, 2, 0, true},
        {"model 1, mu-law", 1, 5, 0, false},
        {"model 1, telemetry in compression 2", 1, 2, 1, false},
        {"dummy board 0", 0, 2, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.boards);
        std::vector<std::pair<std::string, std::string>> shown;
        player_->ShowWarning = [&](const std::string& text, const std::string& caption) {
            shown.emplace_back(text, caption);
        };
        ASSERT_TRUE(player_->Open(record(Sound(), c.compression, c.type)));
        if (c.warned) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].first, "Плата не поддерживает тип сжатия  для воспроизводимого "
                                      "файла.\n При воспроизведении звук будет искажен!");
            EXPECT_EQ(shown[0].second, "Внимание!");
        } else {
            EXPECT_TRUE(shown.empty());
        }
        if (c.boards == 0) {
            // Nothing to play on: the file stays open, stopped, and the thread sleeps.
            EXPECT_FALSE(player_->IsPlaying());
            EXPECT_FALSE(player_->IsEmpty());
            const long before = ThreadTicks("Playback");
            std::this_thread::sleep_for(500ms);
            EXPECT_LE(ThreadTicks("Playback") - before, 5);
        }
        player_.reset();
        RecorderKZ310 = nullptr;
        recorder_.reset();
        bus_.reset();
    }
}

}  // namespace
}  // namespace kv
