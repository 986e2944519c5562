// Changing removable disks while sixteen channels record: a disk that fills up is ejected and
// a new one accepted, a disk pulled without warning comes back, and afterwards every record
// of the hard disk is on a removable disk, and the overlap records are on the new disk as
// well as, as far as they had reached it, on the old one.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "engine/boards.h"
#include "engine/device.h"
#include "engine/diskchange.h"
#include "engine/disklog.h"
#include "engine/engine.h"
#include "engine/options.h"
#include "engine/strings.h"
#include "foundation/strings.h"
#include "foundation/record.h"
#include "platform/errors.h"
#include "platform/registry.h"
#include "platform/volume.h"
#include "simulator/simulated_bus.h"
#include "support/fixture.h"
#include "pump.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// Slower under the sanitizers, which slow the fetch thread below a fast board's rate.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr double Speed = 4;
#else
constexpr double Speed = 20;
#endif

// Board time and wall time run together Speed times faster than real time, so that records
// of a few board seconds get names of their own.
class FastClock : public sys::Clock {
public:
    FastClock() : start_(std::chrono::steady_clock::now()), base_(sys::clock().now()) {}
    TDateTime now() override {
        return base_ + std::chrono::duration<double>(monotonic()).count() / 86400.0;
    }
    std::chrono::steady_clock::duration monotonic() override {
        const auto real = std::chrono::steady_clock::now() - start_;
        return std::chrono::duration_cast<std::chrono::steady_clock::duration>(real * Speed);
    }

private:
    std::chrono::steady_clock::time_point start_;
    TDateTime base_;
};

// The operator as a script: accepts every disk, and appends to a disk that came back.
struct Operator : DiskChangeDialogs {
    int ConfirmDriveChange(int) override {
        ++confirmations;
        return Append;
    }
    bool UseUnknownDisk(int) override {
        ++unknown;
        return true;
    }
    bool PrepareNewDisk(int, char) override {
        ++prepared;
        return true;
    }
    int confirmations = 0, unknown = 0, prepared = 0;
};

using Files = std::map<std::string, std::string>;  // record name -> bytes

struct Mode {
    const char* name;
    bool sequential;
};

class DiskChange : public test::StationTest, public ::testing::WithParamInterface<Mode> {
protected:
    void SetUp() override {
        StationTest::SetUp();
        installFoundationStrings();
        installEngineStrings();
        LoadHeaderTextTemplate();
        useRemovableDrives();
        auto& r = sys::Registry::instance();
        const std::string key = RecorderKey;
        r.writeInt(key, "NumberOfBoards", 4);
        r.writeInt(key, "SequentalMode", GetParam().sequential);
        r.writeInt(key, "OverlapMinutes", 0);
        r.writeInt(key, "OverlapItems", 2);
        r.writeInt(key, "FlushCacheDelay", 0);
        for (const auto& [sub, drive] : {std::pair{"\\DeviceMO1", "e"}, {"\\DeviceMO2", "f"}}) {
            r.writeString(key + sub, "Drives", drive);
            r.writeInt(key + sub, "CanUse", 1);
        }
        for (int b = 0; b < 4; ++b) {
            for (int c = 0; c < 4; ++c) {
                r.writeInt(key + "\\Board" + std::to_string(b) + "\\Channel" + std::to_string(c),
                           "StopLen", 1);
            }
        }
        ProgramOptions = new TOptions();
        sys::setClock(&clock_);
    }
    void TearDown() override {
        sys::setClock(nullptr);
        delete ProgramOptions;
        ProgramOptions = nullptr;
        StationTest::TearDown();
    }

    Files Records(const fs::path& root) {
        Files out;
        if (!fs::is_directory(root)) return out;
        for (const auto& folder : fs::directory_iterator(root)) {
            if (!folder.is_directory()) continue;
            for (const auto& file : fs::directory_iterator(folder)) {
                const auto name = file.path().filename().string();
                if (name.starts_with(".")) continue;
                out[folder.path().filename().string() + "/" + name] = readBytes(file.path());
            }
        }
        return out;
    }
    // The names of records on the hard disk that a list of history entries names.
    static std::set<std::string> Names(const std::vector<THistoryItem>& items) {
        std::set<std::string> names;
        for (const auto& item : items) {
            std::string path = item.FileName;  // c:\folder\name
            std::replace(path.begin(), path.end(), '\\', '/');
            names.insert(path.substr(3));
        }
        return names;
    }
    // The disk now in the drive of letter, renamed aside by an eject, under its new name.
    fs::path Aside(const std::string& letter) {
        for (const auto& entry : fs::directory_iterator(home_ / "drives")) {
            const auto name = entry.path().filename().string();
            if (name.starts_with(letter + ".ejected-")) return entry.path();
        }
        return {};
    }
    void RecordFor(sim::SimulatedBus& bus, double seconds) {
        const double until = bus.board(0).boardTime() + seconds;
        ASSERT_TRUE(test::pumpUntil([&] { return bus.board(0).boardTime() > until; },
                                    std::chrono::seconds(60)));
    }

    FastClock clock_;
};

TEST_P(DiskChange, EveryRecordReachesARemovableDiskAndTheOverlapTheNewDisk) {
    const bool sequential = GetParam().sequential;
    const auto e = home_ / "drives" / "e";
    const auto f = home_ / "drives" / "f";
    Operator op;
    std::set<std::string> overlap;
    fs::path oldDisk;
    {
        sim::SimulatedBus bus({.boards = 4, .speed = 1, .speech = true});
        TEngine engine(bus, nullptr, nullptr);
        ASSERT_TRUE(engine.HasBoards());
        auto& devices = *StorageDevices.load();
        RecordFor(bus, 20);

        // Drive 1's disk fills up: its latest records wait for the next disk, and it goes out.
        devices.SetError(1, sys::DiskFull);
        overlap = Names(sequential ? devices.PendingList(2) : devices.PendingList(1));
        EXPECT_EQ(overlap.size(), 32u) << "two records of each channel";
        ASSERT_TRUE(test::pumpUntil([&] { return !fs::exists(e); }));
        oldDisk = Aside("e");
        ASSERT_FALSE(oldDisk.empty());
        RecordFor(bus, 10);

        // A new disk arrives and is accepted.
        fs::create_directory(e);
        EXPECT_FALSE(ChangeDisk(devices, 1, op));
        EXPECT_EQ(op.unknown, 1);
        EXPECT_EQ(op.prepared, 1);
        EXPECT_FALSE(devices.HasError(1));
        EXPECT_FALSE(devices.HasPendingList(1));
        RecordFor(bus, 10);

        // The disk that records now is pulled without warning and comes back.
        const int pulled = sequential ? 2 : 1;
        const auto drive = pulled == 1 ? e : f;
        fs::rename(drive, home_ / "drives" / "pulled");
        devices.SetError(pulled, sys::NotReady);  // what the removal notice does
        RecordFor(bus, 10);
        fs::rename(home_ / "drives" / "pulled", drive);
        EXPECT_FALSE(ChangeDisk(devices, pulled, op));
        EXPECT_EQ(op.confirmations, 1) << "the same disk is asked about, not prepared";
        EXPECT_EQ(op.prepared, 1);
        EXPECT_FALSE(devices.HasError(pulled));
        RecordFor(bus, 10);
        for (int b = 0; b < 4; ++b) EXPECT_EQ(bus.board(b).lostBytes(), 0u);
    }
    // What was still owed is in the copy queue and reaches the disks at the next start.
    const auto hdd = Records(driveC_);
    ASSERT_GT(hdd.size(), 16u * 4);
    std::string missing;
    int onBoth = 0;
    auto everywhere = [&] {
        onBoth = 0;
        const auto now = Records(e), old = Records(oldDisk), second = Records(f);
        missing.clear();
        for (const auto& [name, bytes] : hdd) {
            auto on = [&](const Files& disk) {
                const auto it = disk.find(name);
                return it != disk.end() && it->second == bytes;
            };
            missing = name + (on(now) ? " new" : "") + (on(old) ? " old" : "") +
                      (on(second) ? " second" : "") + (overlap.count(name) ? " overlap" : "");
            if (!on(now) && !on(old) && !on(second)) return false;
            if (!sequential && !on(second)) return false;  // the mirror never failed
            // The new disk receives the overlap; what of it the old disk held, it keeps.
            if (overlap.count(name) && !on(now)) return false;
            if (overlap.count(name) && on(old)) ++onBoth;
        }
        return true;
    };
    {
        sim::SimulatedBus none({.boards = 0});
        TEngine again(none, nullptr, nullptr);
        EXPECT_TRUE(test::pumpUntil(everywhere, std::chrono::seconds(30))) << missing;
    }
    for (const auto& name : overlap) EXPECT_TRUE(hdd.count(name)) << name;
    EXPECT_GT(onBoth, 0) << "the overlap reached both the old and the new disk";
}

INSTANTIATE_TEST_SUITE_P(Modes, DiskChange,
                         ::testing::Values(Mode{"mirror", false}, Mode{"sequential", true}),
                         [](const auto& p) { return std::string(p.param.name); });

// The halves of a change with the operator's other answers.
class DiskChangeAnswers : public test::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        installFoundationStrings();
        installEngineStrings();
        useRemovableDrives("e");
        auto& r = sys::Registry::instance();
        r.writeString(std::string(RecorderKey) + "\\DeviceMO1", "Drives", "e");
        r.writeInt(std::string(RecorderKey) + "\\DeviceMO1", "CanUse", 1);
        r.writeInt(std::string(RecorderKey) + "\\DeviceMO2", "CanUse", 0);
        // A long flush delay: an eject that is armed stays due while the test looks.
        r.writeInt(RecorderKey, "FlushCacheDelay", 30);
        ProgramOptions = new TOptions();
        devices_ = std::make_unique<TDevice>(*ProgramOptions);
    }
    void TearDown() override {
        devices_.reset();
        delete ProgramOptions;
        ProgramOptions = nullptr;
        StationTest::TearDown();
    }
    struct Scripted : DiskChangeDialogs {
        int same = Append;
        bool useUnknown = true, accept = true;
        std::vector<std::string> asked;
        int ConfirmDriveChange(int) override {
            asked.push_back("same");
            return same;
        }
        bool UseUnknownDisk(int) override {
            asked.push_back("unknown");
            return useUnknown;
        }
        bool PrepareNewDisk(int, char letter) override {
            asked.push_back(std::string("prepare ") + letter);
            return accept;
        }
    };
    std::unique_ptr<TDevice> devices_;
};

TEST_F(DiskChangeAnswers, ChangingAWorkingDiskPutsItInErrorAndAsksNothing) {
    Scripted op;
    EXPECT_TRUE(ChangeDisk(*devices_, 1, op));
    EXPECT_TRUE(devices_->HasError(1));
    EXPECT_EQ(devices_->GetErrorCode(1), sys::Cancelled);
    EXPECT_TRUE(op.asked.empty());
}

TEST_F(DiskChangeAnswers, TheSameDiskBackIsAppendedErasedOrEjected) {
    const struct {
        int answer;
        std::vector<std::string> asked;
        bool inError, ejected;
    } cases[] = {
        {DiskChangeDialogs::Append, {"same"}, false, false},
        {DiskChangeDialogs::Erase, {"same", "unknown", "prepare e"}, false, false},
        {DiskChangeDialogs::Cancel, {"same"}, true, true},
        {0, {"same"}, true, true},
    };
    for (const auto& c : cases) {
        const auto e = home_ / "drives" / "e";
        if (!fs::exists(e)) fs::create_directory(e);
        devices_->ReadVolumeInfo(1);
        devices_->SetError(1, sys::Cancelled);
        Scripted op;
        op.same = c.answer;
        EXPECT_FALSE(ChangeDisk(*devices_, 1, op));
        EXPECT_EQ(op.asked, c.asked) << c.answer;
        EXPECT_EQ(devices_->HasError(1), c.inError) << c.answer;
        EXPECT_EQ(fs::exists(e), !c.ejected) << c.answer;
    }
}

TEST_F(DiskChangeAnswers, AnUnknownDiskRefusedOrNotPreparedIsEjected) {
    for (const auto& [useUnknown, accept, asked] :
         {std::tuple{false, true, std::vector<std::string>{"unknown"}},
          std::tuple{true, false, std::vector<std::string>{"unknown", "prepare e"}}}) {
        const auto e = home_ / "drives" / "e";
        fs::create_directories(e);
        devices_->SetError(1, sys::NotReady);
        sys::formatVolume('e', "");  // a new serial: another disk
        Scripted op;
        op.useUnknown = useUnknown;
        op.accept = accept;
        EXPECT_FALSE(ChangeDisk(*devices_, 1, op));
        EXPECT_EQ(op.asked, asked);
        EXPECT_TRUE(devices_->HasError(1));
        EXPECT_FALSE(fs::exists(e)) << "ejected";
    }
}

// "Сменить", and before the flush delay is out the operator takes the disk out and puts
// another in: the eject that was due for the old disk does not fall on the new one.
TEST_F(DiskChangeAnswers, ADiskPutInSoonAfterARemovalIsNotThrownOut) {
    const auto e = home_ / "drives" / "e";
    Scripted op;
    ASSERT_TRUE(ChangeDisk(*devices_, 1, op));
    devices_->EjectLater(1);  // what the button does next
    ASSERT_TRUE(devices_->EjectPending(1));
    fs::rename(e, home_ / "drives" / "old");
    fs::create_directory(e);  // another disk, of a serial of its own
    struct Watching : Scripted {
        TDevice* devices = nullptr;
        bool ejectDue = false;
        bool UseUnknownDisk(int d) override {
            ejectDue = devices->EjectPending(d);
            return Scripted::UseUnknownDisk(d);
        }
    } watching;
    watching.devices = devices_.get();
    EXPECT_FALSE(ChangeDisk(*devices_, 1, watching));
    EXPECT_EQ(watching.asked, (std::vector<std::string>{"unknown", "prepare e"}));
    EXPECT_FALSE(watching.ejectDue) << "no eject is due under the dialogs";
    EXPECT_FALSE(devices_->HasError(1));
    EXPECT_TRUE(fs::exists(e));
}

// The disk is taken out, or another put in, while the dialogs ask about it: nothing is
// accepted and no other disk is ejected; the drive waits in error for the next disk, with the
// records it missed.
TEST_F(DiskChangeAnswers, ADiskGoneWhileTheDialogsAreOpenIsNotAccepted) {
    const auto e = home_ / "drives" / "e";
    const struct {
        const char* what;
        bool sameDisk;  // the disk that was there comes back, else a new one
        int answer;
        bool another;   // during the dialog the disk is replaced, else taken out
    } cases[] = {
        {"new disk taken out", false, DiskChangeDialogs::Append, false},
        {"same disk taken out, append", true, DiskChangeDialogs::Append, false},
        {"same disk replaced, append", true, DiskChangeDialogs::Append, true},
        {"same disk replaced, cancel", true, DiskChangeDialogs::Cancel, true},
    };
    for (const auto& c : cases) {
        fs::remove_all(e);
        fs::create_directory(e);
        devices_->ClearError(1);
        devices_->ReadVolumeInfo(1);
        devices_->SetError(1, sys::NotReady);
        if (!c.sameDisk) sys::formatVolume('e', "");  // a new serial: another disk
        struct Pulling : Scripted {
            std::function<void()> pull;
            int ConfirmDriveChange(int d) override {
                pull();
                return Scripted::ConfirmDriveChange(d);
            }
            bool PrepareNewDisk(int d, char letter) override {
                pull();
                return Scripted::PrepareNewDisk(d, letter);
            }
        } op;
        op.same = c.answer;
        op.pull = [&] {
            fs::remove_all(e);
            if (c.another) fs::create_directory(e);
        };
        EXPECT_FALSE(ChangeDisk(*devices_, 1, op));
        EXPECT_TRUE(devices_->HasError(1)) << c.what;
        EXPECT_TRUE(devices_->HasPendingList(1)) << c.what;
        EXPECT_EQ(fs::exists(e), c.another) << c.what << ": the other disk stays in";
    }
}

TEST_F(DiskChangeAnswers, ADriveWithoutADiskIsLoadedAndReportsThatNoneIsThere) {
    fs::remove_all(home_ / "drives" / "e");
    devices_->SetError(1, sys::NotReady);
    Scripted op;
    EXPECT_FALSE(ChangeDisk(*devices_, 1, op));
    EXPECT_TRUE(op.asked.empty());
    EXPECT_TRUE(devices_->HasError(1));
}

}  // namespace
}  // namespace kv
