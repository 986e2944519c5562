// A week of a station on the replaced clock, in Berlin's time zone: sixteen channels speak
// on seven days chosen for what the calendar does to them (midnight, both changes of summer
// time, New Year), while the clock is corrected, a board falls silent, a removable disk
// fails and comes back, and the cleanup runs. Every byte fed is accounted for in the end:
// on both removable drives, and on the hard disk unless the cleanup was entitled to it.
// Every completed record carries its header in its file times.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "engine/boards.h"
#include "engine/device.h"
#include "engine/engine.h"
#include "engine/options.h"
#include "engine/strings.h"
#include "engine/threadcleanup.h"
#include "engine/threadcopy.h"
#include "foundation/exceptions.h"
#include "foundation/names.h"
#include "foundation/strings.h"
#include "ledger.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "proof.h"
#include "pump.h"
#include "simulator/simulated_bus.h"
#include "support/fixture.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TDateTime At(int year, int month, int day, int hour, int minute, int second) {
    return *encodeDateTime({year, month, day, hour, minute, second, 0});
}

class Week;

// Something that happens a number of seconds into a day's recording.
struct Event {
    double after;
    std::function<void(Week&)> act;
};

struct Day {
    const char* name;
    TDateTime start;  // local wall time when the day's sound begins
    std::vector<Event> events;
};

class Week : public test::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        if (const char* tz = std::getenv("TZ")) oldTz_ = tz;
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
        installFoundationStrings();
        installEngineStrings();
        LoadHeaderTextTemplate();
        sys::setClock(&clock_);
        // The cleanup deletes only what a drive short of room can spare: a small hard disk
        // of its own shows it (root only); elsewhere it runs and finds nothing to do.
        if (::geteuid() == 0 &&
            ::mount("tmpfs", driveC_.c_str(), "tmpfs", 0, "size=80m") == 0) {
            mounted_ = true;
        }
        useRemovableDrives();
        auto& r = sys::Registry::instance();
        const std::string key = RecorderKey;
        r.writeInt(key, "NumberOfBoards", 4);
        r.writeInt(key + "\\DeviceHDD", "Limitc", mounted_ ? 40 : 0);
        r.writeString(key + "\\DeviceMO1", "Drives", "e");
        r.writeInt(key + "\\DeviceMO1", "CanUse", 1);
        r.writeString(key + "\\DeviceMO2", "Drives", "f");
        r.writeInt(key + "\\DeviceMO2", "CanUse", 1);
        for (int b = 0; b < 4; ++b) {
            const auto board = key + "\\Board" + std::to_string(b);
            r.writeInt(board, "CompressionMethod", 5);
            for (int c = 0; c < 4; ++c) {
                const auto channel = board + "\\Channel" + std::to_string(c);
                r.writeInt(channel, "StartLen", 1);
                r.writeInt(channel, "StopLen", 2);
            }
        }
        ProgramOptions = new TOptions();
    }
    void TearDown() override {
        delete ProgramOptions;
        ProgramOptions = nullptr;
        sys::setClock(nullptr);
        if (mounted_) ::umount(driveC_.c_str());
        if (oldTz_) {
            ::setenv("TZ", oldTz_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
        StationTest::TearDown();
    }

public:
    // Moves the clocks on by a span of board time, doing what the Recorder's timers do.
    void Run(double seconds, const std::vector<Event>& events = {}) {
        std::size_t next = 0;
        const double start = elapsed_;
        while (elapsed_ < start + seconds) {
            while (next < events.size() && elapsed_ >= start + events[next].after) {
                events[next++].act(*this);
            }
            Step();
        }
    }

    void Step() {
        clock_.advance(std::chrono::milliseconds(Tick));
        elapsed_ += Tick / 1000.0;
        if (static_cast<long>(elapsed_ * 1000) % 1000 < Tick) {
            engine_->OneSecondTick();
            if (++seconds_ % 5 == 0) engine_->FiveSecondTick();
        }
        mainthread::RunPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(Tick) / test::BoardSpeed);
    }

    void Settle() {
        for (int i = 0; i < 6000 && !test::Settled(); ++i) Step();
        ASSERT_TRUE(test::Settled()) << test::Unsettled();
    }

    // A clock correction: the wall clock alone moves.
    void Correct(double seconds) { clock_.setWallClock(clock_.now() + seconds * OneSecond); }

    void Silence(int board, bool silent) { bus_->board(board).setSilent(silent); }
    // A board that stayed silent through the re-open is left out until a device arrives;
    // the device-change notice of the replugged board asks for another re-open.
    void Replug(int board) {
        bus_->board(board).unplug();
        bus_->board(board).plugIn();
        RecorderKZ310.load()->DriverRestartRequested = 1;
    }

    // Removable drive i loses its medium; later the operator puts the same disk back.
    void DiskFails(int i) { StorageDevices.load()->SetError(i, 21); }
    void DiskBack(int i) {
        auto* devices = StorageDevices.load();
        devices->FreePendingCopies(i);
        devices->ClearError(i);
        if (auto* copies = dynamic_cast<TThreadCopy*>(CopyThread.load())) {
            if (!copies->HeldTexts().empty()) copies->CopyResumeAll();
        }
    }

    // The hourly cleanup, as long as it runs; what it deletes is noted first.
    void Cleanup() {
        const auto before = test::Snapshot({driveC_});
        engine_->HourlyTick();
        WaitForCleanups();
        for (const auto& [path, bytes] : before) {
            if (!fs::exists(path)) cleaned_[path] = bytes;
        }
    }

    void Speak(int phase) {
        for (int source = 0; source < 16; ++source) {
            bus_->board(source / 4).feed(source % 4, ledger_.Add(source, 2 * 8000, phase));
        }
    }

protected:
    static constexpr int Tick = 20;  // milliseconds of board time per step

    sys::ManualClock clock_{At(2026, 3, 23, 8, 0, 0)};
    std::optional<std::string> oldTz_;
    bool mounted_ = false;
    double elapsed_ = 0;
    long seconds_ = 0;
    test::Ledger ledger_;
    std::map<std::string, std::string> cleaned_;
    std::map<std::pair<int, int>, std::uint64_t> dropped_;  // day, board: bytes a board lost

    // A board that is reset loses what it held unread (all four channels alike); that much
    // of a day's sound never reached the station.
    std::size_t Dropped(const test::Burst& burst) const {
        auto it = dropped_.find({burst.phase, burst.channel / 4});
        return it == dropped_.end() ? 0 : static_cast<std::size_t>(it->second / 4);
    }
    sim::SimulatedBus* bus_ = nullptr;
    TEngine* engine_ = nullptr;
};

TEST_F(Week, EveryByteOfAWeekIsAccountedFor) {
#if defined(__SANITIZE_THREAD__)
    if (!test::LongForm()) GTEST_SKIP() << "a minute under the race detector: scripts/prove --preset tsan time";
#endif
    const std::vector<Day> days = {
        {"midnight", At(2026, 3, 23, 23, 59, 58), {}},
        {"eve of summer time, kept into its lost hour", At(2026, 3, 28, 2, 10, 0), {}},
        {"summer time begins", At(2026, 3, 29, 1, 59, 58),
         {{2.0, [](Week& w) { w.Correct(3600); }}}},
        {"the clock is corrected back, a board falls silent", At(2026, 6, 10, 12, 0, 0),
         {{1.0, [](Week& w) { w.Correct(-30); }},
          {1.5, [](Week& w) { w.Silence(1, true); }},
          {8.0, [](Week& w) { w.Silence(1, false); }},
          {8.5, [](Week& w) { w.Replug(1); }}}},
        {"summer time ends", At(2026, 10, 25, 2, 59, 58),
         {{2.0, [](Week& w) { w.Correct(-3600); }}}},
        {"a removable disk fails and comes back", At(2026, 12, 30, 9, 0, 0),
         {{0.5, [](Week& w) { w.DiskFails(1); }}}},
        {"New Year, and the cleanup", At(2026, 12, 31, 23, 59, 58),
         {{1.0, [](Week& w) { w.DiskBack(1); }}, {3.0, [](Week& w) { w.Cleanup(); }}}},
    };
    test::Operator seen;
    {
        sim::SimulatedBus bus({.boards = 4, .speed = 1, .speech = false});
        TEngine engine(bus, &seen, &seen);
        ASSERT_TRUE(engine.HasBoards());
        bus_ = &bus;
        engine_ = &engine;
        Run(3);
        for (std::size_t d = 0; d < days.size() && !HasFatalFailure(); ++d) {
            SCOPED_TRACE(days[d].name);
            clock_.setWallClock(days[d].start);
            std::array<std::uint64_t, 4> lost{};
            for (int b = 0; b < 4; ++b) lost[b] = bus.board(b).lostBytes();
            Speak(static_cast<int>(d));
            Run(12, days[d].events);
            Settle();
            for (int b = 0; b < 4; ++b) dropped_[{static_cast<int>(d), b}] = bus.board(b).lostBytes() - lost[b];
        }
        engine_ = nullptr;
        bus_ = nullptr;
    }
    {  // the copies that the last records queued are made at the next start
        sim::SimulatedBus none({.boards = 0});
        TEngine again(none, &seen, &seen);
        ASSERT_TRUE(test::pumpUntil(test::Settled, 60s)) << test::Unsettled();
    }

    // Every byte on both removable drives, and on the hard disk or in what the cleanup
    // was entitled to delete: archived, expired copies that both removable drives hold.
    for (const char* drive : {"e", "f"}) {
        const auto account = ledger_.Take(test::Ledger::Files(home_ / "drives" / drive));
        for (const auto& file : account.corrupt) ADD_FAILURE() << file << " is corrupt";
        for (const auto& burst : ledger_.Bursts()) {
            EXPECT_LE(account.Missing(burst), Dropped(burst))
                << drive << ": channel " << burst.channel << " on " << days[burst.phase].name;
        }
    }
    auto onC = test::Ledger::Files(driveC_);
    for (const auto& [path, bytes] : cleaned_) {
        onC.push_back({path, std::atoi(fs::path(path).filename().string().substr(14, 2).c_str()),
                       bytes.substr(HeaderSize)});
    }
    const auto account = ledger_.Take(onC);
    for (const auto& file : account.corrupt) ADD_FAILURE() << file << " is corrupt";
    for (const auto& burst : ledger_.Bursts()) {
        EXPECT_LE(account.Missing(burst), Dropped(burst))
            << "c: channel " << burst.channel << " on " << days[burst.phase].name;
    }
    if (mounted_) {
        EXPECT_FALSE(cleaned_.empty()) << "the cleanup deleted nothing";
    }

    // Completed records carry their header in their file times; names follow the header.
    for (const auto& root : {driveC_, home_ / "drives" / "e", home_ / "drives" / "f"}) {
        for (const auto& file : test::Ledger::Files(root)) {
            const std::string path = root.filename().string() + ":\\" +
                                     file.path.parent_path().filename().string() + "\\" +
                                     file.path.filename().string();
            TFileInfo info;
            ASSERT_TRUE(LoadFileInfo(info, path)) << path;
            EXPECT_TRUE(CheckFileTimes(info)) << path << " started " << formatDateTime(info.Start);
            EXPECT_EQ(file.path.filename().string().substr(0, 16), RecordFileName(info)) << path;
        }
    }
    std::fprintf(stderr, "[ week     ] %zu bursts, %zu alerts, %zu records cleaned\n",
                 ledger_.Bursts().size(), seen.Seen().size(), cleaned_.size());
}

}  // namespace
}  // namespace kv
