// The deferred copy queue in one process: copies with their times and attributes, names that
// are already taken, held operations, and what the queue file holds across a restart.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "collected_alerts.h"
#include "engine/alerts.h"
#include "engine/device.h"
#include "engine/gui.h"
#include "engine/options.h"
#include "engine/strings.h"
#include "engine/threadcopy.h"
#include "foundation/names.h"
#include "foundation/record.h"
#include "platform/errors.h"
#include "platform/filesystem.h"
#include "platform/station.h"
#include "pump.h"
#include "support/fixture.h"
#include "support/records.h"
#include "support/run.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::Alerts;

constexpr sys::FileTime Year2004 = 127'237'000'000'000'000;

// A message no engine thread posts: once it arrives, so has everything posted before it.
constexpr int FenceSource = -1000;

// The held list as the copy-queue page sees it: its lines' tags and texts.
struct HeldList : GuiSink {
    std::vector<std::uintptr_t> tags;
    std::vector<std::string> texts;
    int fences = 0;
    void DeliverMessage(const TGUIMessage& m) override {
        if (m.Type == GuiType::HistoryChanged && m.Source == FenceSource) ++fences;
        if (m.Type != GuiType::BadCopy) return;
        if (m.Add) {
            tags.push_back(m.Tag);
            texts.push_back(m.Text);
            return;
        }
        // One line goes; a second message for the same line would leave a line too few.
        const auto it = std::find(tags.begin(), tags.end(), m.Tag);
        if (it == tags.end()) return;
        texts.erase(texts.begin() + (it - tags.begin()));
        tags.erase(it);
    }
    void clear() {
        tags.clear();
        texts.clear();
    }
};

std::string Record(const std::string& source, const std::string& destination) {
    TCopyOperation operation(source, destination);
    return std::string(reinterpret_cast<const char*>(&operation), CopyRecordSize);
}

class CopyQueue : public test::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        installEngineStrings();
        useRemovableDrives();
        AlertMinSeverity = 1;
        CopyQueueLoaded = false;
        alertThread_ = std::make_unique<TThreadAlert>(&alerts_);
        AlertThread = alertThread_.get();
        gui_ = std::make_unique<TThreadGUI>(&held_);
        GuiThread = gui_.get();
        options_ = std::make_unique<TOptions>();
        options_->Device[0].Drives = "c";
        for (int i : {1, 2}) {
            options_->Device[i].Drives = i == 1 ? "e" : "f";
            options_->Device[i].CanUse = true;
            options_->Device[i].Eject = false;
        }
        devices_ = std::make_unique<TDevice>(*options_);
        StorageDevices = devices_.get();
    }
    void TearDown() override {
        copies_.reset();
        StorageDevices = nullptr;
        devices_.reset();
        gui_.reset();
        GuiThread = nullptr;
        alertThread_.reset();
        AlertThread = nullptr;
        options_.reset();
        StationTest::TearDown();
    }

    TThreadCopy& start(CopyQueueHooks hooks = {}) {
        copies_.reset();
        guiCaughtUp();  // what the last copy thread said has reached the page
        held_.clear();  // and the page starts empty with the program
        CopyQueueLoaded = false;
        copies_ = std::make_unique<TThreadCopy>(std::move(hooks));
        EXPECT_TRUE(test::pumpUntil([] { return CopyQueueLoaded.load(); }));
        return *copies_;
    }
    // Every GUI message posted so far has been delivered.
    void guiCaughtUp() {
        const int fence = held_.fences + 1;
        TThreadGUI::PostHistoryChanged(FenceSource);
        EXPECT_TRUE(test::pumpUntil([&] { return held_.fences >= fence; }));
    }
    // Until nothing is queued, copied or unwritten (the held list counts as done); the page
    // then shows the held list line for line. Returns the alerts so far.
    Alerts settle() {
        EXPECT_TRUE(test::pumpUntil([&] {
            // The held list first: an operation that moves into it meanwhile is still owed.
            const auto held = copies_->HeldTexts().size();
            return copies_->PendingCount() == held;
        }));
        guiCaughtUp();
        auto page = held_.texts;
        auto list = copies_->HeldTexts();
        std::sort(page.begin(), page.end());
        std::sort(list.begin(), list.end());
        EXPECT_EQ(page, list) << "the page and the held list differ";
        copies_->FlushQueueFile();
        return alerts_.take();
    }

    // A record on c: with known bytes, times from 2004 and no attribute (not yet copied).
    std::string makeRecord(const std::string& name, std::size_t size = 70000, char fill = 'a') {
        const std::string path = "c:\\2004.03.15  14.05\\" + name;
        std::string bytes(size, fill);
        std::memcpy(bytes.data(), name.data(), std::min(name.size(), size));
        writeBytes(driveC_ / "2004.03.15  14.05" / name, bytes);
        const sys::FileTime creation = Year2004, write = Year2004 + 50'000'000;
        EXPECT_TRUE(sys::setFileTimes(path, &creation, nullptr, &write));
        EXPECT_TRUE(sys::setAttributes(path, 0));
        return path;
    }
    static std::string on(char drive, const std::string& path) {
        std::string other = path;
        other[0] = drive;
        return other;
    }
    fs::path host(const std::string& path) { return *sys::resolvePath(path); }
    std::string queueFile() { return readBytes(home_ / "CopyLeft.dat"); }

    // The copy is whole, archived and carries the source's times.
    void expectCopied(const std::string& source, const std::string& target,
                      std::uint32_t attributes = sys::AttrArchive) {
        ASSERT_TRUE(fs::exists(host(target))) << target;
        EXPECT_EQ(readBytes(host(target)), readBytes(host(source))) << target;
        EXPECT_EQ(sys::getAttributes(target), attributes) << target;
        sys::FileTimes from, to;
        ASSERT_TRUE(sys::getFileTimes(source, from));
        ASSERT_TRUE(sys::getFileTimes(target, to));
        EXPECT_EQ(to.creation, from.creation) << target;
        EXPECT_EQ(to.lastWrite, from.lastWrite) << target;
    }

    static bool has(const Alerts& alerts, const std::string& text, int severity) {
        for (const auto& [t, s] : alerts) {
            if (t.rfind(text, 0) == 0 && s == severity) return true;
        }
        return false;
    }
    TCopyOperation* held(std::size_t i) { return reinterpret_cast<TCopyOperation*>(held_.tags.at(i)); }

    test::CollectedAlerts alerts_;
    HeldList held_;
    std::unique_ptr<TThreadAlert> alertThread_;
    std::unique_ptr<TThreadGUI> gui_;
    std::unique_ptr<TOptions> options_;
    std::unique_ptr<TDevice> devices_;
    std::unique_ptr<TThreadCopy> copies_;
};

TEST_F(CopyQueue, TheSourceIsArchivedOnlyAfterItsLastCopy) {
    const auto source = makeRecord("0315_140509.0103");
    auto& copies = start();
    copies.EnableGoodCopyQueue = false;
    copies.AddCopies({{source, on('e', source)}, {source, on('f', source)}});
    settle();
    ASSERT_EQ(held_.tags.size(), 2u);
    EXPECT_FALSE(fs::exists(host(on('e', source)))) << "held operations are not copied";

    copies.CopyResume(held(0));
    settle();
    expectCopied(source, on('e', source));
    EXPECT_EQ(sys::getAttributes(source), sys::AttrNormal) << "the copy to f is still held";
    // The new folder has the source folder's times.
    sys::FileTimes folder;
    ASSERT_TRUE(sys::getFileTimes("e:\\2004.03.15  14.05", folder));
    sys::FileTimes sourceFolder;
    ASSERT_TRUE(sys::getFileTimes("c:\\2004.03.15  14.05", sourceFolder));
    EXPECT_EQ(folder.creation, sourceFolder.creation);

    copies.CopyResumeAll();
    settle();
    expectCopied(source, on('f', source));
    EXPECT_EQ(sys::getAttributes(source), sys::AttrArchive);
    const auto file = queueFile();
    ASSERT_EQ(file.size(), 2 * CopyRecordSize);
    EXPECT_EQ(file[0], 0);
    EXPECT_EQ(file[CopyRecordSize], 0);
}

TEST_F(CopyQueue, ANameThatHoldsAnotherRecordIsNeverReplaced) {
    // What a name already holds: this record, the same protected by the operator, another
    // one of the same size, the first part of this record (a direct write that failed), or a
    // shorter file that differs from it.
    enum Holds { This, ThisProtected, Other, Piece, NotAPiece };
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, Holds>> before;  // suffix, what it holds
        std::string target;                                 // where the copy ends up
        std::uint32_t attributes = sys::AttrArchive;        // the copy's, once marked
    };
    const std::vector<Case> cases = {
        {"0315_140501.0103", {}, ""},
        {"0315_140502.0103", {{"", This}}, ""},                 // copied before a restart
        {"0315_140508.0103", {{"", ThisProtected}}, "", sys::AttrArchive | sys::AttrReadOnly},
        {"0315_140503.0103", {{"", Other}}, ".1"},              // the hour came twice
        {"0315_140504.0103", {{"", Other}, {".1", This}}, ".1"},  // and was copied already
        {"0315_140505.0103", {{"", Other}, {".1", Other}}, ".2"},
        {"0315_140506.0103", {{"", Piece}}, ""},                // the whole takes its place
        {"0315_140507.0103", {{"", NotAPiece}}, ".1"},
    };
    const auto bytesOf = [&](Holds holds, const std::string& source) {
        const auto record = readBytes(host(source));
        switch (holds) {
            case This:
            case ThisProtected: return record;
            case Other: return std::string(70000, 'z');
            case Piece: return record.substr(0, 41000);
            case NotAPiece: return record.substr(0, 40999) + 'z';
        }
        return std::string();
    };
    auto& copies = start();
    for (const auto& c : cases) {
        const auto source = makeRecord(c.name);
        for (const auto& [suffix, holds] : c.before) {
            const auto target = on('e', source) + suffix;
            writeBytes(host(target), bytesOf(holds, source));
            if (holds == ThisProtected) {
                EXPECT_TRUE(sys::setAttributes(target, sys::AttrReadOnly));
            }
        }
        copies.AddCopy(source, on('e', source));
    }
    settle();
    for (const auto& c : cases) {
        const std::string source = "c:\\2004.03.15  14.05\\" + std::string(c.name);
        SCOPED_TRACE(c.name);
        expectCopied(source, on('e', source) + c.target, c.attributes);
        for (const auto& [suffix, holds] : c.before) {
            if (holds == Other || holds == NotAPiece) {
                EXPECT_EQ(readBytes(host(on('e', source) + suffix)), bytesOf(holds, source));
            }
        }
        const int next = c.target.empty() ? 1 : std::stoi(c.target.substr(1)) + 1;
        EXPECT_FALSE(fs::exists(host(on('e', source) + "." + std::to_string(next))));
    }
}

TEST_F(CopyQueue, ADestinationDriveInErrorHoldsTheCopyUntilTheDriveIsClear) {
    const auto source = makeRecord("0315_140509.0103");
    const std::string missing = "c:\\2004.03.15  14.05\\0315_140510.0103";
    devices_->SetError(1, sys::NotReady);
    auto& copies = start();
    copies.AddCopy(source, on('e', source));
    copies.AddCopy(missing, on('e', missing));
    settle();
    EXPECT_EQ(held_.tags.size(), 2u);
    EXPECT_FALSE(fs::exists(home_ / "drives" / "e" / "2004.03.15  14.05"));
    EXPECT_EQ(sys::getAttributes(source), sys::AttrNormal);
    EXPECT_FALSE(has(alerts_.take(), LoadStr(EStr::CopyError), 3));
    EXPECT_EQ(queueFile(), Record(source, on('e', source)) + Record(missing, on('e', missing)))
        << "they are still owed after a restart";
    copies.ResumeClearedDrives();  // still in error: nothing moves
    settle();
    EXPECT_EQ(held_.tags.size(), 2u);

    // The drive answers again (or the disk came back): what waited only for it is copied.
    // Held as a failure since, the other waits for the operator or the next disk change.
    devices_->ClearError(1);
    copies.ResumeClearedDrives();
    settle();
    expectCopied(source, on('e', source));
    ASSERT_EQ(copies.HeldTexts(), std::vector<std::string>{missing + " -> " + on('e', missing)});
    copies.ResumeClearedDrives();
    settle();
    EXPECT_EQ(copies.HeldTexts().size(), 1u);
}

TEST_F(CopyQueue, TheHeldListIsResumedDeletedAndClearedByTheOperator) {
    std::vector<std::string> sources;
    for (int i = 0; i < 4; ++i) sources.push_back(makeRecord("0315_14050" + std::to_string(i) + ".0103"));
    auto& copies = start();
    settle();
    copies.CopyResumeAll();
    EXPECT_EQ(alerts_.take(), Alerts({{LoadStr(EStr::CopyQueueEmpty), 3}}));

    copies.EnableGoodCopyQueue = false;
    for (const auto& s : sources) copies.AddCopy(s, on('e', s));
    settle();
    ASSERT_EQ(held_.tags.size(), 4u);
    EXPECT_EQ(copies.HeldTexts().front(), sources[0] + " -> " + on('e', sources[0]));

    copies.CopyDelete(held(1));
    copies.CopyResume(held(0));
    settle();
    expectCopied(sources[0], on('e', sources[0]));
    EXPECT_FALSE(fs::exists(host(on('e', sources[1]))));
    auto file = queueFile();
    ASSERT_EQ(file.size(), 4 * CopyRecordSize);
    EXPECT_EQ(file[0], 0);
    EXPECT_EQ(file[CopyRecordSize], 0);
    EXPECT_EQ(file.substr(2 * CopyRecordSize), Record(sources[2], on('e', sources[2])) +
                                                   Record(sources[3], on('e', sources[3])));

    copies.CopyResume(held(0));  // twice: it is gone from the list
    copies.CopyClear();
    settle();
    EXPECT_TRUE(held_.tags.empty());
    file = queueFile();
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(file[i * CopyRecordSize], 0) << i;
    EXPECT_EQ(copies.PendingCount(), 0u);
    EXPECT_FALSE(fs::exists(host(on('e', sources[3]))));
}

TEST_F(CopyQueue, TheQueueFileIsRestoredCompactedAndOnlyWhatStaysOnItsDrive) {
    const auto source = makeRecord("0315_140509.0103");
    const auto missing = "c:\\2004.03.15  14.05\\0315_140510.0103";  // a copy that fails: it stays
    fs::create_symlink("/tmp", driveC_ / "out");
    std::string unterminated(CopyRecordSize, 'c');
    std::memcpy(unterminated.data(), "c:\\", 3);
    const std::string empty(CopyRecordSize, '\0');
    std::string copiedOne = Record(source, on('e', source));
    copiedOne[0] = 0;
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::pair<EStr, int>> alerts;
        std::string after;     // the file once restored
        std::string keptAside; // CopyLeft.dat.bak
    };
    const std::string restoredOne = LoadStr(EStr::CopyRestored) + "1" + LoadStr(EStr::CopyRestoredTail);
    const std::vector<Case> cases = {
        {"no file", "", {{EStr::CopyRestoreError, 4}}, "", ""},
        {"wrong length", std::string(1000, 'x'), {{EStr::CopyFileBadLength, 4}}, "", std::string(1000, 'x')},
        {"a free slot first", empty + Record(missing, on('e', missing)), {}, Record(missing, on('e', missing)), ""},
        {"paths that leave their drive",
         Record("c:\\..\\etc\\passwd", "e:\\x") + Record("/etc/passwd", "e:\\x") +
             Record(source, "q:\\x") + Record("c:\\out\\x", "e:\\x") + unterminated +
             Record(source, on('e', source)),
         {{EStr::CopyRecordRejected, 4}, {EStr::CopyRecordRejected, 4}, {EStr::CopyRecordRejected, 4},
          {EStr::CopyRecordRejected, 4}, {EStr::CopyRecordRejected, 4}},
         copiedOne, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        copies_.reset();
        fs::remove(home_ / "CopyLeft.dat.bak");
        if (c.file.empty()) {
            fs::remove(home_ / "CopyLeft.dat");
        } else {
            writeBytes(home_ / "CopyLeft.dat", c.file);
        }
        alerts_.take();
        start();
        const auto alerts = settle();
        for (const auto& [id, severity] : c.alerts) EXPECT_TRUE(has(alerts, LoadStr(id), severity)) << static_cast<int>(id);
        const auto rejected = std::count_if(alerts.begin(), alerts.end(), [](const auto& a) {
            return a.first.rfind(LoadStr(EStr::CopyRecordRejected), 0) == 0;
        });
        EXPECT_EQ(static_cast<std::size_t>(rejected),
                  static_cast<std::size_t>(std::count(c.alerts.begin(), c.alerts.end(),
                                                      std::make_pair(EStr::CopyRecordRejected, 4))));
        EXPECT_EQ(queueFile().size(), c.after.size());
        EXPECT_EQ(queueFile(), c.after);
        EXPECT_EQ(fs::exists(home_ / "CopyLeft.dat.bak"), !c.keptAside.empty());
        if (!c.keptAside.empty()) {
            EXPECT_EQ(readBytes(home_ / "CopyLeft.dat.bak"), c.keptAside);
        }
        if (std::string(c.name) == "a free slot first") {
            EXPECT_TRUE(has(alerts, restoredOne, 3));
            EXPECT_EQ(copies_->HeldTexts().size(), 1u);
        }
    }
    expectCopied(source, on('e', source));
}

TEST_F(CopyQueue, ARestoredCopyFinishesARecordWhoseCompletionAKillCut) {
    // Killed after its copy reached the queue file and before its times were stored: the
    // restart stores them from the header, so the copy carries the keep-until date too.
    const std::string source = "c:\\2004.03.15  14.05\\0315_140508.0103";
    auto info = test::SampleInfo();
    info.DaysToKeep = 40;
    test::WriteRecord(driveC_ / "2004.03.15  14.05" / "0315_140508.0103", info, std::string(9000, 'x'));
    ASSERT_TRUE(sys::setAttributes(source, 0));
    TFileInfo before;
    ASSERT_TRUE(LoadFileInfo(before, source));
    ASSERT_FALSE(CheckFileTimes(before));
    writeBytes(home_ / "CopyLeft.dat", Record(source, on('e', source)));
    start();
    settle();
    TFileInfo after;
    ASSERT_TRUE(LoadFileInfo(after, source));
    EXPECT_TRUE(CheckFileTimes(after));
    expectCopied(source, on('e', source));
}

TEST_F(CopyQueue, ARecordQueuedWhileTheRestoreRunsIsMarkedOnlyOnceItsCopiesAreInTheFile) {
    // Until the restore has put the file in place, a saved copy is only in memory: a record
    // marked finished then and killed would have no copy anywhere.
    const auto a = makeRecord("0315_140501.0103");
    devices_->SetError(1, sys::NotReady);  // nothing leaves the queue meanwhile
    std::promise<void> go;
    auto release = go.get_future().share();
    CopyQueueHooks hooks;
    hooks.restoreStep = [release](int step) {
        if (step == RestoreRead) release.wait();
    };
    copies_ = std::make_unique<TThreadCopy>(hooks);
    std::atomic<bool> marked{false};
    std::string fileWhenMarked;
    std::thread completion([&] {
        copies_->AddCopies({{a, on('e', a)}}, [&] {
            fileWhenMarked = queueFile();
            marked = true;
        });
    });
    // Given time to go wrong: it must still be waiting for the restore.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(marked.load()) << "marked while its copy was only in memory";
    go.set_value();
    completion.join();
    EXPECT_TRUE(marked.load());
    EXPECT_EQ(fileWhenMarked, Record(a, on('e', a)));
    ASSERT_TRUE(test::pumpUntil([] { return CopyQueueLoaded.load(); }));
    settle();
}

TEST_F(CopyQueue, OperationsQueuedBeforeTheRestoreEndAndAtShutdownAreInTheFile) {
    const auto a = makeRecord("0315_140501.0103"), b = makeRecord("0315_140502.0103"),
               c = makeRecord("0315_140503.0103");
    devices_->SetError(1, sys::NotReady);  // nothing leaves the queue meanwhile
    writeBytes(home_ / "CopyLeft.dat", Record(a, on('e', a)));
    std::promise<void> queued;
    auto release = queued.get_future().share();
    CopyQueueHooks hooks;
    hooks.restoreStep = [release](int step) {
        if (step == RestoreRead) release.wait();
    };
    copies_ = std::make_unique<TThreadCopy>(hooks);
    copies_->AddCopy(b, on('e', b));  // the completion thread may be first
    copies_->AddCopy(c, on('e', c));
    queued.set_value();
    ASSERT_TRUE(test::pumpUntil([] { return CopyQueueLoaded.load(); }));
    settle();
    const std::string all = Record(a, on('e', a)) + Record(b, on('e', b)) + Record(c, on('e', c));
    EXPECT_EQ(queueFile(), all);

    start();  // a restart
    settle();
    EXPECT_EQ(queueFile(), all);
    EXPECT_EQ(copies_->HeldTexts().size(), 3u);
}

// A queue file that cannot be written any more is switched off; the copies go on in memory.
TEST_F(CopyQueue, AFailedRecordWriteSwitchesTheQueueFileOff) {
    if (::geteuid() != 0) GTEST_SKIP() << "a small tmpfs needs root";
    const fs::path station = home_ / "small";
    fs::create_directories(station);
    if (::mount("tmpfs", station.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "no tmpfs";
    struct Unmount {
        fs::path p;
        ~Unmount() { ::umount2(p.c_str(), MNT_DETACH); }
    } unmount{station};
    std::string toml;
    for (const char* d : {"c", "e", "f"}) {
        toml += std::string("[drives.") + d + "]\npath = \"" + (home_ / "drives" / d).string() + "\"\n" +
                (d[0] == 'c' ? "" : "type = \"removable\"\n");
    }
    writeBytes(station / "machine.toml", toml);
    ::setenv("KV7000_HOME", station.c_str(), 1);
    sys::Machine::reload();
    const auto a = makeRecord("0315_140501.0103"), b = makeRecord("0315_140502.0103");

    auto& copies = start();
    writeBytes(station / "filler", std::string(128 * 1024, 'x'));  // the rest of the room
    copies.AddCopy(a, on('e', a));
    EXPECT_TRUE(has(settle(), LoadStr(EStr::CopyFileIoError), 4));
    EXPECT_FALSE(copies.QueueFileOn());
    copies.AddCopy(b, on('e', b));
    EXPECT_TRUE(settle().empty()) << "off for good, and quietly";
    expectCopied(a, on('e', a));
    expectCopied(b, on('e', b));
    copies_.reset();
    ::setenv("KV7000_HOME", home_.c_str(), 1);
    sys::Machine::reload();
}

// Drive e on an exFAT image through exfat-fuse, whose daemon the test can stop: every
// operation on e then waits until the daemon goes on, as on a disk that stops answering.
class HungCopyDrive : public CopyQueue {
protected:
    void SetUp() override {
        CopyQueue::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "mounting an exFAT image needs root";
        if (::access("/dev/fuse", F_OK) != 0) GTEST_SKIP() << "no /dev/fuse";
        const auto image = (home_ / "exfat.img").string();
        if (!test::RunTool({"truncate", "-s", "64M", image}) || !test::RunTool({"mkfs.exfat", image}))
            GTEST_SKIP() << "cannot make an exFAT image";
        const auto loop = test::RunTool({"losetup", "--find", "--show", image}, true);
        if (!loop || loop->empty()) GTEST_SKIP() << "no loop device";
        loop_ = *loop;
        mount_ = home_ / "drives" / "e";
        for (const auto& entry : fs::directory_iterator(mount_)) fs::remove_all(entry.path());  // its label file
        if (!test::RunTool({"mount.exfat-fuse", loop_, mount_.string()})) GTEST_SKIP() << "mount.exfat-fuse failed";
        mounted_ = true;
        daemon_ = daemonOf(mount_);
        ASSERT_GT(daemon_, 0) << "no exfat-fuse daemon serves " << mount_;
    }
    void TearDown() override {
        answer();
        CopyQueue::TearDown();
        if (mounted_ && !test::RunTool({"fusermount", "-u", mount_.string()}))
            test::RunTool({"umount", "-l", mount_.string()});
        if (!loop_.empty()) test::RunTool({"losetup", "--detach", loop_});
    }
    void hang() { ASSERT_EQ(::kill(daemon_, SIGSTOP), 0); }
    void answer() {
        if (daemon_ > 0) ::kill(daemon_, SIGCONT);
    }

    // The daemon that was started for this mount point: its command line names it.
    static pid_t daemonOf(const fs::path& mountPoint) {
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const auto name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream in(entry.path() / "cmdline", std::ios::binary);
            const std::string line{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            if (line.find("exfat") != std::string::npos &&
                line.find(mountPoint.string() + '\0') != std::string::npos)
                return static_cast<pid_t>(std::stol(name));
        }
        return -1;
    }

    fs::path mount_;
    std::string loop_;
    bool mounted_ = false;
    pid_t daemon_ = -1;
};

TEST_F(HungCopyDrive, CopiesToTheOtherDriveGoOnTheStopIsBoundedAndARestartFinishesTheRest) {
    using namespace std::chrono_literals;
    const auto a = makeRecord("0315_140501.0103"), b = makeRecord("0315_140502.0103");
    start();
    hang();
    copies_->AddCopy(a, on('e', a));  // first in the queue, and held by e
    copies_->AddCopy(b, on('f', b));
    EXPECT_TRUE(test::pumpUntil([&] { return sys::getAttributes(on('f', b)) == sys::AttrArchive; }))
        << "the copy to f waited for e";
    expectCopied(b, on('f', b));

    const auto stop = [&] {
        const auto began = std::chrono::steady_clock::now();
        copies_.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - began, TThreadCopy::StopLimit + 2s);
    };
    stop();
    const auto file = queueFile();
    ASSERT_EQ(file.size(), 2 * CopyRecordSize);
    EXPECT_EQ(file.substr(0, CopyRecordSize), Record(a, on('e', a))) << "the copy to e is still owed";
    EXPECT_EQ(file[CopyRecordSize], 0);

    // Started again while e still hangs: the restore does not wait for e, nor the stop.
    start();
    stop();

    answer();
    // The workers that e held end on their own once it answers, doing nothing more.
    EXPECT_TRUE(test::pumpUntil([] { return TThreadCopy::WorkersLeftRunning() == 0; }, 30s));
    EXPECT_FALSE(fs::exists(host(on('e', a))));
    start();
    settle();
    expectCopied(a, on('e', a));
    EXPECT_EQ(sys::getAttributes(a), sys::AttrArchive);
    const auto after = queueFile();
    for (std::size_t slot = 0; slot < after.size(); slot += CopyRecordSize) EXPECT_EQ(after[slot], 0) << slot;
}

}  // namespace
}  // namespace kv
