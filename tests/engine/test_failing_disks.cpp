// Failing disks on the whole road of a recording: boards, writers, completion and the copy
// queue. The Nth file operation fails, once or from then on, for N = 1, 2, ... until a run
// no longer reaches N. Each time nothing crashes or hangs, the operator is told, no record
// made before is touched, every byte fed while the disks were good is on every drive in the
// end, and recording goes on once the disk does.
//
// The short form (./test) runs one board; `scripts/prove disks` runs four boards and both
// ways of writing the removable drives.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "engine/device.h"
#include "engine/engine.h"
#include "engine/options.h"
#include "engine/sources.h"
#include "engine/strings.h"
#include "engine/threadcopy.h"
#include "engine/writework.h"
#include "foundation/exceptions.h"
#include "foundation/names.h"
#include "foundation/strings.h"
#include "ledger.h"
#include "support/fixture.h"
#include "platform/errors.h"
#include "platform/faults.h"
#include "platform/registry.h"
#include "proof.h"
#include "pump.h"
#include "simulator/simulated_bus.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Road {
    const char* name;
    bool atOnce;  // removable drives written with the hard disk, else by deferred copies
};

struct Fault {
    const char* name;
    bool lasting;
    std::uint32_t error;
};

enum Phase { Before = 0, During = 1, After = 2 };

class FailingDisks : public test::StationTest,
                     public ::testing::WithParamInterface<std::tuple<Road, Fault>> {
protected:
    void SetUp() override {
        StationTest::SetUp();
        installFoundationStrings();
        installEngineStrings();
        LoadHeaderTextTemplate();
        boards_ = test::LongForm() ? 4 : 1;
        speakers_ = test::LongForm() ? 16 : 2;
    }
    void TearDown() override {
        sys::faults::Disarm();
        delete ProgramOptions;
        ProgramOptions = nullptr;
        StationTest::TearDown();
    }

    // A fresh station: three drives, every channel started by its detector at once and
    // stopped two seconds after its sound ends (nothing to trim).
    void Lay(const Road& road) {
        std::error_code ec;
        for (const char* d : {"c", "e", "f"}) {
            fs::remove_all(home_ / "drives" / d, ec);
            fs::create_directories(home_ / "drives" / d);
        }
        fs::remove(home_ / "CopyLeft.dat", ec);
        useRemovableDrives();
        auto& r = sys::Registry::instance();
        const std::string key = RecorderKey;
        r.writeInt(key, "NumberOfBoards", boards_);
        r.writeInt(key, "NoLazyWrite", road.atOnce);
        r.writeInt(key, "OverlapItems", 0);
        r.writeInt(key, "OverlapMinutes", 0);
        r.writeString(key + "\\DeviceMO1", "Drives", "e");
        r.writeInt(key + "\\DeviceMO1", "CanUse", 1);
        r.writeString(key + "\\DeviceMO2", "Drives", "f");
        r.writeInt(key + "\\DeviceMO2", "CanUse", 1);
        for (int b = 0; b < boards_; ++b) {
            const auto board = key + "\\Board" + std::to_string(b);
            r.writeInt(board, "CompressionMethod", 5);
            for (int c = 0; c < 4; ++c) {
                const auto channel = board + "\\Channel" + std::to_string(c);
                r.writeInt(channel, "StartLen", 1);
                r.writeInt(channel, "StopLen", 2);
            }
        }
        delete ProgramOptions;
        ProgramOptions = new TOptions();
    }

    // One second of sound on every channel, then the time for the records to end.
    void Speak(sim::SimulatedBus& bus, test::Ledger& ledger, Phase phase) {
        const double from = bus.board(0).boardTime();
        std::vector<std::uint64_t> lost;
        for (int b = 0; b < boards_; ++b) lost.push_back(bus.board(b).lostBytes());
        for (int source = 0; source < speakers_; ++source) {
            bus.board(source / 4).feed(source % 4, ledger.Add(source, 8000, phase));
        }
        ASSERT_TRUE(test::pumpUntil([&] { return bus.board(0).boardTime() > from + 4; }, 60s));
        ASSERT_TRUE(test::pumpUntil(test::Settled, 60s)) << test::Unsettled();
        for (int b = 0; b < boards_; ++b) {
            dropped_[{phase, b}] = bus.board(b).lostBytes() - lost[static_cast<std::size_t>(b)];
        }
    }

    // What a board lost itself while the station fell behind it (a loaded machine running
    // faster than real time), a quarter of it on each channel: it never reached the station.
    std::size_t Dropped(const test::Burst& burst) const {
        auto it = dropped_.find({burst.phase, burst.channel / 4});
        return it == dropped_.end() ? 0 : static_cast<std::size_t>(it->second / 4);
    }

    // The disks are good again: the hard disk is checked as the five-second timer does, and
    // the operator takes each removable disk back as it is.
    static void Recover(TEngine& engine) {
        sys::faults::Disarm();
        engine.FiveSecondTick();
        auto* devices = StorageDevices.load();
        for (int i = 1; i <= 2; ++i) {
            if (!devices->HasError(i)) continue;
            devices->FreePendingCopies(i);
            devices->ClearError(i);
        }
        if (auto* copies = dynamic_cast<TThreadCopy*>(CopyThread.load())) {
            if (!copies->HeldTexts().empty()) copies->CopyResumeAll();
        }
    }

    // One run with the Nth operation failing; false when the run never reached N.
    bool Run(const Road& road, const Fault& fault, std::uint64_t n) {
        SCOPED_TRACE(testing::Message() << road.name << " " << fault.name << " N=" << n);
        Lay(road);
        dropped_.clear();
        test::Ledger ledger;
        test::Operator alerts;
        test::Deadline deadline(std::chrono::minutes(3), "a run with a failing disk hangs");
        const std::vector<fs::path> drives = {home_ / "drives" / "c", home_ / "drives" / "e",
                                              home_ / "drives" / "f"};
        std::map<std::string, std::string> before;
        std::uint64_t failed = 0;
        std::string what;
        {
            sim::SimulatedBus bus({.boards = boards_, .speed = test::BoardSpeed, .speech = false});
            TEngine engine(bus, &alerts, &alerts);
            EXPECT_TRUE(engine.HasBoards());
            Speak(bus, ledger, Before);
            before = test::Snapshot(drives);
            const auto told = alerts.Told(SevWarning);

            sys::faults::Arm({.at = n, .lasting = fault.lasting, .error = fault.error,
                              .under = home_.string()});
            Speak(bus, ledger, During);
            failed = sys::faults::Failed();
            what = sys::faults::FirstFailure();
            Recover(engine);
            EXPECT_TRUE(test::pumpUntil(test::Settled, 60s)) << test::Unsettled();
            if (failed > 0) {
                // Alerts reach the operator through their own thread, a moment after the fact.
                EXPECT_TRUE(test::pumpUntil([&] { return alerts.Told(SevWarning) > told; }, 10s))
                    << "nobody was told of " << what;
            }
            Speak(bus, ledger, After);
            for (int i = 0; i < 3; ++i) EXPECT_FALSE(StorageDevices.load()->HasError(i)) << i;
        }
        SCOPED_TRACE(what);

        // No record made before the fault changed; none is corrupt.
        const auto now = test::Snapshot(drives);
        for (const auto& [path, bytes] : before) {
            auto it = now.find(path);
            EXPECT_TRUE(it != now.end() && it->second == bytes) << path << " was harmed";
        }
        for (const auto& drive : drives) {
            const auto account = ledger.Take(test::Ledger::Files(drive));
            for (const auto& file : account.corrupt) ADD_FAILURE() << file << " is corrupt";
            for (const auto& burst : ledger.Bursts()) {
                // While the disk failed, a lasting fault may cost what it could not take.
                if (burst.phase == During && fault.lasting) continue;
                EXPECT_LE(account.Missing(burst), Dropped(burst))
                    << drive.filename() << " channel " << burst.channel << " phase " << burst.phase;
            }
        }
        return failed > 0;
    }

    int boards_ = 1;
    int speakers_ = 2;  // channels that are fed sound, from channel 0 on
    std::map<std::pair<int, int>, std::uint64_t> dropped_;  // phase, board: bytes lost
};

TEST_P(FailingDisks, NothingLostAtAnyFailingOperation) {
    const auto& [road, fault] = GetParam();
    std::uint64_t n = 0, runs = 0;
    for (bool reached = true; reached && !HasFatalFailure();) {
        n += test::LongForm() || n < test::ShortFormFirst ? 1 : test::ShortFormEvery;
        reached = Run(road, fault, n);
        ++runs;
        if (HasFailure() && !test::LongForm()) break;  // the first fault is enough to mend
    }
    std::fprintf(stderr, "[ disks    ] %s %s: %llu runs, the last with N = %llu\n", road.name,
                 fault.name, static_cast<unsigned long long>(runs), static_cast<unsigned long long>(n));
}

std::vector<Road> Roads() {
    if (!test::LongForm()) return {{"deferred", false}};
    return {{"deferred", false}, {"at_once", true}};
}

INSTANTIATE_TEST_SUITE_P(
    Operations, FailingDisks,
    ::testing::Combine(::testing::ValuesIn(Roads()),
                       ::testing::Values(Fault{"single", false, sys::WriteFault},
                                         Fault{"lasting", true, sys::DiskFull})),
    [](const auto& p) {
        return std::string(std::get<0>(p.param).name) + "_" + std::get<1>(p.param).name;
    });

}  // namespace
}  // namespace kv
