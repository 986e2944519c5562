#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "collected_alerts.h"
#include "engine/alerts.h"
#include "engine/options.h"
#include "engine/strings.h"
#include "engine/threadcleanup.h"
#include "foundation/names.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/filesystem.h"
#include "pump.h"
#include "support/fixture.h"
#include "support/records.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::Alerts;

constexpr std::size_t MiB = 1048576;

struct FakeButton : CleanupButton {
    std::vector<bool> calls;
    void SetCleanupEnabled(bool enabled) override { calls.push_back(enabled); }
};

enum Mark : unsigned { Plain = 0, Unarchived = 1, ReadOnly = 2 };

class CleanupTest : public test::AlertingTest {
protected:
    void SetUp() override {
        AlertingTest::SetUp();
        clock_ = std::make_unique<sys::ManualClock>(
            encodeDateTime({2004, 5, 1, 12, 0, 0, 0}).value());
        sys::setClock(clock_.get());
        options_ = std::make_unique<TOptions>();
        options_->Device[0].Drives = "c";
        for (auto& limit : options_->Device[0].Limit) limit = 0;
    }
    void TearDown() override {
        CleanupButtonHook = nullptr;
        options_.reset();
        sys::setClock(nullptr);
        for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) {
            ::umount2(it->c_str(), MNT_DETACH);
        }
        AlertingTest::TearDown();
    }

    fs::path root(char drive) const { return home_ / "drives" / std::string(1, drive); }
    // "c:\folder\name" on the test's drives.
    fs::path hostOf(const std::string& path) const {
        std::string rest = path.substr(3);
        for (auto& ch : rest) {
            if (ch == '\\') ch = '/';
        }
        return root(path[0]) / rest;
    }

    // Fixed drives on ordinary folders.
    void useDrives(const std::string& letters) {
        std::string toml;
        for (char c : letters) {
            fs::create_directories(root(c));
            toml += "[drives." + std::string(1, c) + "]\npath = \"" + root(c).string() + "\"\n";
        }
        writeMachine(toml);
        options_->Device[0].Drives = letters;
    }
    // Fixed drives on tmpfs volumes of the sizes given, so that they can really be full.
    bool useTmpfsDrives(const std::vector<std::pair<char, int>>& drives) {
        std::string toml, letters;
        for (auto [c, megabytes] : drives) {
            fs::create_directories(root(c));
            const std::string size = "size=" + std::to_string(megabytes) + "m";
            if (::mount("tmpfs", root(c).c_str(), "tmpfs", 0, size.c_str()) != 0) return false;
            mounts_.push_back(root(c));
            toml += "[drives." + std::string(1, c) + "]\npath = \"" + root(c).string() + "\"\n";
            letters += c;
        }
        writeMachine(toml);
        options_->Device[0].Drives = letters;
        return true;
    }

    // A record that expires expiresIn days from now (negative: expired), in the folder given
    // or in the one its start names. Each gets a start of its own, a minute after the last.
    fs::path put(char drive, int expiresIn, unsigned marks = Plain, std::size_t data = 100,
                 const std::string& folder = {}) {
        TFileInfo info = test::SampleInfo();
        info.Start = Now() - 40 + (++serial_) * 60 * OneSecond;
        info.DaysToKeep = 40 + expiresIn;
        info.Archived = (marks & Unarchived) == 0;
        info.Protected = (marks & ReadOnly) != 0;
        const fs::path path = root(drive) / (folder.empty() ? HourFolderName(info.Start) : folder) /
                              RecordFileName(info);
        test::WriteRecord(path, info, std::string(data, 'x'));
        EXPECT_TRUE(StoreFileTimes(info, path.string()));
        EXPECT_TRUE(WriteAttributes(info, path.string()));
        return path;
    }
    // Leaves about freeMiB free on a tmpfs drive.
    void fillTo(char drive, std::size_t freeMiB) {
        const auto space = sys::diskSpace(root(drive).string());
        ASSERT_GT(space.freeBytes, static_cast<std::int64_t>(freeMiB * MiB));
        writeBytes(root(drive) / "filler",
                   std::string(static_cast<std::size_t>(space.freeBytes) - freeMiB * MiB, 'f'));
    }

    // The alerts' string ids, in order (texts that start with a known string).
    static std::vector<EStr> ids(const Alerts& alerts) {
        const EStr known[] = {EStr::CleanupStarted,   EStr::SmartCleanupFailed,
                              EStr::CleanupFinished,  EStr::EmergencyStarted,
                              EStr::EmergencyFinished, EStr::EmergencyFolder,
                              EStr::CleanupNotNeeded, EStr::CleaningDrive};
        std::vector<EStr> result;
        for (const auto& alert : alerts) {
            for (EStr id : known) {
                if (alert.first.rfind(LoadStr(id), 0) == 0) result.push_back(id);
            }
        }
        return result;
    }
    static std::vector<std::string> emergencyFolders(const Alerts& alerts) {
        std::vector<std::string> result;
        const std::string prefix = LoadStr(EStr::EmergencyFolder);
        for (const auto& alert : alerts) {
            if (alert.first.rfind(prefix, 0) == 0) result.push_back(alert.first.substr(prefix.size()));
        }
        return result;
    }

    template <typename Thread>
    void run() {
        Thread thread(*options_);
        thread.Start();
        thread.WaitFor();
    }

    std::unique_ptr<sys::ManualClock> clock_;
    std::unique_ptr<TOptions> options_;
    std::vector<fs::path> mounts_;
    int serial_ = 0;
};

TEST_F(CleanupTest, PlainCleanupDeletesOnlyExpiredArchivedWritableRecords) {
    useDrives("c");
    struct Case {
        const char* what;
        int expiresIn;
        unsigned marks;
        bool held;  // open by the station, as while it is written or copied
        bool deleted;
    };
    const Case cases[] = {
        {"expired", -1, Plain, false, true},
        {"long expired", -30, Plain, false, true},
        {"not yet expired", 1, Plain, false, false},
        {"copy pending", -30, Unarchived, false, false},
        {"undeletable", -30, ReadOnly, false, false},
        {"being written", -30, Plain, true, false},
    };
    const std::string folder = "2004.03.22  10.00";
    std::vector<fs::path> paths;
    std::vector<sys::File> held;
    for (const auto& c : cases) {
        paths.push_back(put('c', c.expiresIn, c.marks, 100, folder));
        if (c.held) held.push_back(sys::File::open(paths.back().string(), sys::OpenMode::Read));
    }
    // Never visited: the folder of records that cannot be lost, and a folder whose name is a
    // day that does not exist.
    const fs::path undeletable = put('c', -30, Plain, 100, UndeletableFolder);
    const fs::path noSuchDay = put('c', -30, Plain, 100, "2004.02.30  10.00");
    // A folder of nothing but deletable records goes with them.
    const fs::path emptied = put('c', -5, Plain, 100, "2004.03.23  10.00");

    CleanupDrive('c');
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(!fs::exists(paths[i]), cases[i].deleted) << cases[i].what;
    }
    EXPECT_TRUE(fs::exists(undeletable));
    EXPECT_TRUE(fs::exists(noSuchDay));
    EXPECT_FALSE(fs::exists(emptied.parent_path()));
    EXPECT_TRUE(fs::exists(root('c') / folder));
}

TEST_F(CleanupTest, TheSmartSelectionIsTheEarliestExpiringPrefixThatReachesTheTarget) {
    useDrives("c");
    const std::int64_t size = 512 + 1000;
    // Found in folder order: b first (its folder sorts first), then d, a, c.
    const fs::path b = put('c', -20, Plain, 1000, "2004.03.01  00.00");
    const fs::path d = put('c', -5, Plain, 1000, "2004.03.02  00.00");
    const fs::path a = put('c', -30, Plain, 1000, "2004.03.03  00.00");
    const fs::path c = put('c', -10, Plain, 1000, "2004.03.04  00.00");
    put('c', -40 + 1, Unarchived, 1000, "2004.03.03  00.00");
    put('c', -35, ReadOnly, 1000, "2004.03.03  00.00");
    put('c', 2, Plain, 1000, "2004.03.03  00.00");

    struct Case {
        std::int64_t target;
        std::vector<fs::path> items;  // in keep-until order
        int selected;                 // how many of them the selection takes
    };
    // Once the selection passes the target, finds that expire later than all taken are
    // left out; earlier ones still come in.
    const Case cases[] = {
        {0, {a, b}, 0},
        {1, {a, b}, 1},
        {size - 1, {a, b}, 1},
        {size, {a, b, c, d}, 1},  // b alone does not pass it: d comes in, and c before d
        {size + 1, {a, b, c, d}, 2},
        {2 * size + 1, {a, b, c, d}, 3},
        {100 * size, {a, b, c, d}, 4},
    };
    for (const auto& k : cases) {
        TDriveCleanupInfo info('c', k.target);
        std::vector<fs::path> items;
        for (const auto& item : info.Items) items.push_back(hostOf(FileItemPath(item, info.Folders)));
        EXPECT_EQ(items, k.items) << k.target;
        EXPECT_EQ(info.SelectedBytes, k.selected * size) << k.target;
        TDateTime sum = 0;
        for (int i = 0; i < k.selected; ++i) sum += localFileTimeToDateTime(info.Items[i].KeepUntil);
        EXPECT_DOUBLE_EQ(info.AverageKeepUntil, k.selected ? sum / k.selected : 0) << k.target;
    }

    // Deleting goes from the earliest until the target is freed.
    TDriveCleanupInfo info('c', size + 1);
    EXPECT_EQ(info.DeleteSelected(), 2 * size);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
    EXPECT_TRUE(fs::exists(c));
    EXPECT_TRUE(fs::exists(d));
    EXPECT_FALSE(fs::exists(b.parent_path()));  // emptied
    EXPECT_TRUE(fs::exists(a.parent_path()));   // still holds the records it must keep
}

TEST_F(CleanupTest, ADriveWhoseSelectionCoversItsNeedIsNeverDisplacedByOneThatDoesNot) {
    struct Case {
        CleanupCandidate candidate, best;
        bool prefer;
    };
    const Case cases[] = {
        {{100, 200, 5}, {100, 50, 9}, true},    // covers, the best does not
        {{100, 50, 1}, {100, 200, 9}, false},   // does not cover: an earlier average is no use
        {{100, 0, 0}, {100, 200, 9}, false},    // nothing found (average 0) is no use either
        {{100, 200, 5}, {100, 200, 9}, true},   // both cover: the earlier average
        {{100, 200, 9}, {100, 200, 5}, false},
        {{100, 200, 5}, {100, 200, 5}, false},  // equal: the earlier drive stays
        {{100, 50, 1}, {100, 60, 9}, false},    // neither covers: the first drive stays
        {{100, 100, 1}, {100, 50, 9}, false},   // covering means more than the need
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PreferForCleanup(c.candidate, c.best), c.prefer)
            << c.candidate.Selected << " " << c.candidate.AverageKeepUntil;
    }
}

TEST_F(CleanupTest, EmergencyFoldersComeOldestFirstAcrossTheDrives) {
    useDrives("cd");
    for (const char* name :
         {"2004.03.15  14.05", "2004.03.14  09.00", "2004.02.30  10.00", "2004.03.16  08.00"}) {
        fs::create_directories(root('c') / name);
    }
    for (const char* name : {"2004.03.15  14.05", "2004.03.10  00.00"}) {
        fs::create_directories(root('d') / name);
    }
    writeBytes(root('d') / "2004.03.01  00.00", "not a folder");
    fs::create_directories(root('c') / UndeletableFolder);

    std::vector<std::string> paths;
    for (const auto& f : EmergencyFolderList(*options_)) paths.push_back(f.Path);
    EXPECT_EQ(paths, (std::vector<std::string>{"d:\\2004.03.10  00.00", "c:\\2004.03.14  09.00",
                                               "c:\\2004.03.15  14.05", "d:\\2004.03.15  14.05",
                                               "c:\\2004.03.16  08.00"}));
}

TEST_F(CleanupTest, EmergencyDeletingSparesOnlyUndeletableAndOpenRecords) {
    useDrives("c");
    const std::string folder = "2004.04.30  10.00";
    const fs::path young = put('c', 30, Plain, 100, folder);
    const fs::path pending = put('c', 30, Unarchived, 100, folder);
    const fs::path undeletable = put('c', 30, ReadOnly, 100, folder);
    const fs::path open = put('c', 30, Plain, 100, folder);
    auto file = sys::File::open(open.string(), sys::OpenMode::Read);

    // The first pass takes only what is archived.
    EXPECT_TRUE(EmergencyDeleteArchived("c:\\" + folder));
    EXPECT_FALSE(fs::exists(young));
    EXPECT_TRUE(fs::exists(pending));
    EXPECT_TRUE(fs::exists(undeletable));
    EXPECT_TRUE(fs::exists(open));
    EXPECT_FALSE(EmergencyDeleteArchived("c:\\" + folder));  // nothing left for it
    sink_.take();

    // The second pass takes the pending copy too, and says so.
    EmergencyDeleteFolder("c:\\" + folder);
    EXPECT_FALSE(fs::exists(pending));
    EXPECT_TRUE(fs::exists(undeletable));
    EXPECT_TRUE(fs::exists(open));
    const Alerts alerts = sink_.take();
    const std::string lost = LoadStr(EStr::EmergencyCopyLost) + "c:\\" + folder + "\\" +
                             pending.filename().string();
    EXPECT_EQ(std::count_if(alerts.begin(), alerts.end(), [&](const auto& a) { return a.first == lost; }), 1);
    EXPECT_EQ(std::count_if(alerts.begin(), alerts.end(),
                            [&](const auto& a) { return a.first.rfind(LoadStr(EStr::EmergencyCopyLost), 0) == 0; }),
              1);

    // Once nothing holds it back, the folder goes as well.
    file.close();
    TFileInfo info;
    ASSERT_TRUE(LoadFileInfo(info, undeletable.string()));
    info.Protected = false;
    ASSERT_TRUE(WriteAttributes(info, undeletable.string()));
    EmergencyDeleteFolder("c:\\" + folder);
    EXPECT_FALSE(fs::exists(root('c') / folder));
}

TEST_F(CleanupTest, ARunReportsItselfAndSwitchesTheButtonOffWhileItLasts) {
    useDrives("c");
    if (sys::diskSpace("c:\\").freeBytes < 2 * CleanupMargin) {
        GTEST_SKIP() << "the test folder's volume has less than 100 MB free";
    }
    FakeButton button;
    CleanupButtonHook = &button;
    const fs::path expired = put('c', -10);

    // Much free room: nothing is deleted.
    run<TThreadCleanup>();
    EXPECT_EQ(ids(sink_.take()), (std::vector<EStr>{EStr::CleanupStarted, EStr::CleanupNotNeeded,
                                                    EStr::CleanupFinished}));
    EXPECT_EQ(button.calls, (std::vector<bool>{false, true}));
    EXPECT_TRUE(fs::exists(expired));
    EXPECT_FALSE(CleanupRunning);

    // A failure inside the run ends it, and still brings the guard and the button back.
    button.calls.clear();
    options_->Device[0].Drives = "c#";
    run<TThreadCleanup>();
    EXPECT_EQ(ids(sink_.take()),
              (std::vector<EStr>{EStr::CleanupStarted, EStr::CleanupFinished}));
    EXPECT_EQ(button.calls, (std::vector<bool>{false, true}));
    EXPECT_FALSE(CleanupRunning);

    options_->Device[0].Limit[2] = 0x7FFFFFFF;  // c never has room: every folder is visited
    run<TThreadEmergencyCleanup>();
    EXPECT_EQ(ids(sink_.take()),
              (std::vector<EStr>{EStr::EmergencyStarted, EStr::EmergencyFolder,
                                 EStr::EmergencyFinished}));
    EXPECT_FALSE(EmergencyCleanupRunning);
    EXPECT_FALSE(fs::exists(expired));
}

TEST_F(CleanupTest, AStartWhileARunIsInProgressEndsAtOnce) {
    useDrives("c");
    FakeButton button;
    CleanupButtonHook = &button;
    ProgramOptions = options_.get();
    // The first run waits for the main thread to switch the button off; nothing serves it yet.
    StartCleanup();
    while (!CleanupRunning) std::this_thread::yield();
    TThreadCleanup second(*options_);
    second.Start();
    while (!second.Finished()) std::this_thread::yield();
    second.WaitFor();
    WaitForCleanups();
    ProgramOptions = nullptr;
    const auto started = ids(sink_.take());
    EXPECT_EQ(std::count(started.begin(), started.end(), EStr::CleanupStarted), 1);
    EXPECT_EQ(button.calls, (std::vector<bool>{false, true}));

    EmergencyCleanupRunning = true;
    run<TThreadEmergencyCleanup>();
    EXPECT_TRUE(sink_.take().empty());
    EmergencyCleanupRunning = false;
}

// On real full volumes: the smart cleanup frees just enough on the drive that can give it,
// earliest expiry first, and the plain cleanup follows where no drive can.
TEST_F(CleanupTest, OnFullVolumesTheSmartCleanupFreesJustEnoughEarliestExpiryFirst) {
    if (!useTmpfsDrives({{'c', 80}, {'d', 8}})) {
        GTEST_SKIP() << "tmpfs cannot be mounted here (needs root)";
    }
    // c: eight deletable 8 MB records, expiring in the order of their numbers, spread over
    // folders out of that order; and what must stay (the open one is a candidate that the
    // file system refuses).
    std::vector<fs::path> deletable(8);
    const int order[] = {5, 2, 7, 0, 3, 6, 1, 4};
    for (int p = 0; p < 8; ++p) {
        const int n = order[p];
        deletable[n] = put('c', -30 + n, Plain, 8 * MiB, "2004.03." + std::to_string(10 + p) + "  00.00");
    }
    const std::vector<fs::path> kept = {
        put('c', -39, ReadOnly, 2 * MiB),
        put('c', -39, Unarchived, 2 * MiB),
        put('c', -39, Plain, MiB),
        put('c', 3, Plain, 2 * MiB),
    };
    auto open = sys::File::open(kept[2].string(), sys::OpenMode::Read);
    fillTo('c', 2);
    // d expires earlier still, but cannot give 50 MB whatever it deletes.
    const std::vector<fs::path> onD = {put('d', -39, Plain, 2 * MiB), put('d', -38, Plain, 2 * MiB),
                                       put('d', -37, ReadOnly, MiB)};
    fillTo('d', 1);

    run<TThreadCleanup>();
    const Alerts alerts = sink_.take();
    EXPECT_EQ(ids(alerts), (std::vector<EStr>{EStr::CleanupStarted, EStr::CleaningDrive,
                                              EStr::CleanupFinished}));
    EXPECT_TRUE(std::any_of(alerts.begin(), alerts.end(), [](const auto& alert) {
        return alert.first == LoadStr(EStr::CleaningDrive) + "c";
    }));
    // About 48 MB short plus 5 MB: seven records, the one expiring last stays.
    for (int n = 0; n < 8; ++n) EXPECT_EQ(fs::exists(deletable[n]), n == 7) << n;
    for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
    for (const auto& p : onD) EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_GT(sys::diskSpace("c:\\").freeBytes, CleanupMargin);

    // Only d now: its selection falls short, so the plain cleanup follows.
    options_->Device[0].Drives = "d";
    run<TThreadCleanup>();
    EXPECT_EQ(ids(sink_.take()),
              (std::vector<EStr>{EStr::CleanupStarted, EStr::CleaningDrive,
                                 EStr::SmartCleanupFailed, EStr::CleanupFinished}));
    EXPECT_FALSE(fs::exists(onD[0]));
    EXPECT_FALSE(fs::exists(onD[1]));
    EXPECT_TRUE(fs::exists(onD[2]));
}

// A removable disk that has been away: the oldest folder holds the only copy of its sound.
// The archived records of younger folders bring the room, and it stays.
TEST_F(CleanupTest, OnAFullVolumeAPendingCopyStaysWhenArchivedRecordsBringTheRoom) {
    if (!useTmpfsDrives({{'c', 72}})) {
        GTEST_SKIP() << "tmpfs cannot be mounted here (needs root)";
    }
    const fs::path pending = put('c', 30, Unarchived, 8 * MiB, "2004.03.01  10.00");
    const fs::path archived[] = {put('c', 30, Plain, 8 * MiB, "2004.03.02  10.00"),
                                 put('c', 30, Plain, 8 * MiB, "2004.03.03  10.00")};
    fillTo('c', 38);

    run<TThreadEmergencyCleanup>();
    EXPECT_TRUE(fs::exists(pending));
    for (const auto& p : archived) EXPECT_FALSE(fs::exists(p)) << p;
    for (const auto& alert : sink_.take()) EXPECT_NE(alert.first.rfind(LoadStr(EStr::EmergencyCopyLost), 0), 0u);
}

// On real full volumes: the archived records go first, oldest folder first over both drives;
// only when that leaves no drive with room do whole folders follow, pending copies with them,
// each of those named; what cannot go keeps its folder.
TEST_F(CleanupTest, OnFullVolumesTheEmergencyCleanupTakesArchivedRecordsBeforePendingCopies) {
    if (!useTmpfsDrives({{'d', 8}, {'c', 72}})) {
        GTEST_SKIP() << "tmpfs cannot be mounted here (needs root)";
    }
    const std::string f1 = "2004.03.01  10.00", f2 = "2004.03.02  10.00",
                      f3 = "2004.03.03  10.00", f4 = "2004.03.04  10.00",
                      f5 = "2004.03.05  10.00", f6 = "2004.03.06  10.00";
    put('d', 30, Plain, MiB, f1);
    std::vector<fs::path> pending = {put('d', 30, Unarchived, MiB, f1)};
    std::vector<fs::path> inF2;
    for (int i = 0; i < 4; ++i) {
        inF2.push_back(put('c', 30, i % 2 ? Unarchived : Plain, 8 * MiB, f2));
        if (i % 2) pending.push_back(inF2.back());
    }
    const fs::path undeletable = put('c', 30, ReadOnly, MiB, f2);
    const fs::path open = put('c', 30, Plain, MiB, f2);
    auto held = sys::File::open(open.string(), sys::OpenMode::Read);
    put('d', 30, Plain, MiB, f3);
    for (int i = 0; i < 3; ++i) put('c', 30, Plain, 8 * MiB, f4);
    const fs::path newest = put('c', 30, Plain, 8 * MiB, f5);
    const fs::path newestPending = put('c', 30, Unarchived, MiB, f6);
    const fs::path noSuchDay = put('c', -30, Plain, 100, "2004.02.30  10.00");
    fillTo('c', 1);
    fillTo('d', 1);

    run<TThreadEmergencyCleanup>();
    const Alerts alerts = sink_.take();
    EXPECT_EQ(ids(alerts).front(), EStr::EmergencyStarted);
    EXPECT_EQ(ids(alerts).back(), EStr::EmergencyFinished);
    // The archived records bring c to about 49 MB free, not more than 50: the second pass
    // starts at the oldest folder again, and after f2 c has about 65 MB.
    EXPECT_EQ(emergencyFolders(alerts),
              (std::vector<std::string>{"d:\\" + f1, "c:\\" + f2, "d:\\" + f3, "c:\\" + f4,
                                        "c:\\" + f5, "d:\\" + f1, "c:\\" + f2}));
    std::vector<fs::path> named;
    const std::string lost = LoadStr(EStr::EmergencyCopyLost);
    for (const auto& alert : alerts) {
        if (alert.first.rfind(lost, 0) == 0) named.push_back(hostOf(alert.first.substr(lost.size())));
    }
    EXPECT_EQ(named, pending);
    for (const auto& f : {f1, f3, f4, f5}) EXPECT_FALSE(fs::exists(root(f == f1 || f == f3 ? 'd' : 'c') / f)) << f;
    for (const auto& p : inF2) EXPECT_FALSE(fs::exists(p));
    EXPECT_FALSE(fs::exists(newest));
    EXPECT_TRUE(fs::exists(newestPending));
    EXPECT_TRUE(fs::exists(undeletable));
    EXPECT_TRUE(fs::exists(open));
    EXPECT_TRUE(fs::exists(noSuchDay));
    EXPECT_FALSE(EmergencyCleanupRunning);
}

}  // namespace
}  // namespace kv
