#include <gtest/gtest.h>
#include <sys/mount.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "collected_alerts.h"
#include "engine/alerts.h"
#include "engine/copysink.h"
#include "engine/boards.h"
#include "engine/device.h"
#include "engine/engine.h"
#include "engine/options.h"
#include "engine/sources.h"
#include "engine/strings.h"
#include "engine/writesubsystem.h"
#include "foundation/exceptions.h"
#include "foundation/names.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/volume.h"
#include "simulator/simulated_bus.h"
#include "pump.h"
#include "support/fixture.h"
#include "support/hungdrive.h"
#include "support/records.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::Alerts;

struct FakeCopies : CopySink {
    std::vector<std::pair<std::string, std::string>> copies;
    void AddCopy(const std::string& source, const std::string& destination) override {
        copies.emplace_back(source, destination);
    }
};

constexpr TDateTime OneMinute = 60 * OneSecond;

class DeviceTest : public test::AlertingTest {
protected:
    void SetUp() override {
        AlertingTest::SetUp();
        clock_ =
            std::make_unique<sys::ManualClock>(encodeDateTime({2004, 3, 15, 14, 5, 0, 0}).value());
        sys::setClock(clock_.get());
    }
    void TearDown() override {
        CopyThread = nullptr;
        for (auto& slot : ChannelSources) slot = nullptr;
        sources_.clear();
        devices_.reset();
        options_.reset();
        sys::setClock(nullptr);
        for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it)
            ::umount2(it->c_str(), MNT_DETACH);
        AlertingTest::TearDown();
    }

    // Fixed drives on tmpfs mounts of known size, so that their free space is exact.
    bool useTmpfsDrives(const std::string& letters, std::size_t megabytes) {
        std::string toml;
        for (char c : letters) {
            const fs::path dir = home_ / "drives" / std::string(1, c);
            fs::create_directories(dir);
            const std::string size = "size=" + std::to_string(megabytes) + "m";
            if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, size.c_str()) != 0) return false;
            mounts_.push_back(dir);
            toml += "[drives." + std::string(1, c) + "]\npath = \"" + dir.string() + "\"\n";
        }
        writeMachine(toml);
        return true;
    }
    void remount(char letter, bool readOnly) {
        const fs::path dir = home_ / "drives" / std::string(1, letter);
        ASSERT_EQ(
            ::mount(nullptr, dir.c_str(), nullptr,
                    MS_REMOUNT | (readOnly ? static_cast<unsigned long>(MS_RDONLY) : 0UL), nullptr),
            0);
    }
    // Leaves about half a megabyte free on an 8 MB tmpfs drive.
    void fill(char letter) {
        writeBytes(home_ / "drives" / std::string(1, letter) / "filler",
                   std::string(7 * 1048576 + 524288, 'x'));
    }
    void empty(char letter) { fs::remove(home_ / "drives" / std::string(1, letter) / "filler"); }

    TOptions& options() {
        if (!options_) options_ = std::make_unique<TOptions>();
        return *options_;
    }
    void setLimits(std::initializer_list<std::pair<char, int>> limits) {
        for (auto [letter, mb] : limits) options().Device[0].Limit[letter - 'a'] = mb;
    }
    // Both removable drives in use: e is drive 1, f drive 2.
    void configureRemovable(bool sequential) {
        auto& o = options();
        o.Device[0].Drives = "c";
        for (int i : {1, 2}) {
            o.Device[i].Drives = i == 1 ? "e" : "f";
            o.Device[i].CanUse = !(sequential && i == 2);
            o.Device[i].Eject = false;
        }
        o.SequentalMode = sequential;
    }
    TDevice& devices() {
        if (!devices_) devices_ = std::make_unique<TDevice>(options());
        return *devices_;
    }

    // A source with history entries that started the given minutes ago, oldest first.
    void addSource(int index, std::initializer_list<int> minutesAgo) {
        auto source = std::make_unique<TSourceBase>(index);
        int n = 0;
        for (int m : minutesAgo) {
            source->History.Items.push_back(
                {Now() - m * OneMinute, 0,
                 "c:\\old\\s" + std::to_string(index) + "_" + std::to_string(n++)});
        }
        sources_.push_back(std::move(source));
    }
    static std::vector<std::string> names(const std::vector<THistoryItem>& items) {
        std::vector<std::string> result;
        for (const auto& item : items) result.push_back(item.FileName);
        return result;
    }

    static int count(const Alerts& alerts, EStr id) {
        int n = 0;
        for (const auto& alert : alerts) n += alert.first.rfind(LoadStr(id), 0) == 0 ? 1 : 0;
        return n;
    }

    std::unique_ptr<sys::ManualClock> clock_;
    std::unique_ptr<TOptions> options_;
    std::unique_ptr<TDevice> devices_;
    std::vector<std::unique_ptr<TSourceBase>> sources_;
    std::vector<fs::path> mounts_;
};

TEST_F(DeviceTest, AFullFolderOpensTheNextAtTheRecordAfterTheLimit) {
    useRemovableDrives();
    configureRemovable(false);
    options().FilesInFolderLimit = 500;
    auto& d = devices();
    const std::string first = d.GetFolderPath(0);
    EXPECT_EQ(first, "c:\\" + HourFolderName(Now()));

    // The record start takes its file's folder after counting itself.
    std::vector<std::string> folderOf(1003);
    for (int record = 1; record <= 1002; ++record) {
        clock_->advance(std::chrono::seconds(1));
        d.CountFile();
        folderOf[static_cast<std::size_t>(record)] = d.GetFolderPath(0);
    }
    EXPECT_EQ(folderOf[500], first);
    EXPECT_NE(folderOf[501], first);
    EXPECT_EQ(folderOf[1001], folderOf[501]);
    EXPECT_NE(folderOf[1002], folderOf[1001]);
    const std::string name = folderOf[1002].substr(3);
    EXPECT_EQ(d.GetFolderPath(1), "e:\\" + name);
    EXPECT_EQ(d.GetFolderPath(2), "f:\\" + name);

    // Within the same minute the new folder has the old name: its records join it.
    const std::string now = d.GetFolderPath(0);
    for (int record = 0; record <= 500; ++record) d.CountFile();
    EXPECT_EQ(d.GetFolderPath(0), now);
}

TEST_F(DeviceTest, TheHardDiskDriveWithTheLargestMarginOverItsReserveIsChosen) {
    // Every drive is an empty 8 MB tmpfs: its margin is 8 MB minus its reserve.
    struct Case {
        const char* drives;
        std::initializer_list<std::pair<char, int>> limits;  // after c became current
        char expected;
        int reserve;
        bool cleanup;  // at or below the reserve
    };
    const Case cases[] = {
        {"cde", {{'c', 0}, {'d', 3}, {'e', 5}}, 'd', 3, false},  // c has most room, yet rests
        {"cd", {{'c', 0}, {'d', 3}}, 'c', 0, false},             // with two, c competes
        {"cde", {{'d', 9}, {'e', 8}}, 'e', 8, true},             // a margin of 0 qualifies
        {"cde", {{'c', 9}, {'d', 9}, {'e', 9}}, 'c', 0, false},  // nobody has room: c stays
        {"cde", {{'d', 4}, {'e', 4}}, 'd', 4, false},            // equal margins: the earlier
    };
    if (!useTmpfsDrives("cde", 8)) GTEST_SKIP() << "tmpfs cannot be mounted here";
    static int cleanups = 0;
    StartEmergencyCleanup = [] { ++cleanups; };
    for (const auto& c : cases) {
        devices_.reset();
        options().Device[0].Drives = c.drives;
        setLimits({{'c', 1}, {'d', 7}, {'e', 7}});
        auto& d = devices();
        ASSERT_EQ(d.GetRoot(0), "c:\\");
        setLimits(c.limits);
        cleanups = 0;
        d.ChooseHardDisk();
        EXPECT_EQ(d.GetRoot(0), std::string(1, c.expected) + ":\\") << c.drives;
        EXPECT_EQ(d.GetFolderPath(0)[0], c.expected) << c.drives;
        EXPECT_EQ(d.ReserveMegabytes(), c.reserve) << c.drives;
        EXPECT_EQ(cleanups, c.cleanup ? 1 : 0) << c.drives;
    }
    // With no drive above its reserve, reserve 0 still starts it below one megabyte free.
    fill('c');
    devices_.reset();
    options().Device[0].Drives = "c";
    cleanups = 0;
    devices();
    EXPECT_EQ(cleanups, 1);
    EXPECT_EQ(devices().ReserveMegabytes(), 0);
    StartEmergencyCleanup = nullptr;
}

TEST_F(DeviceTest, AHardDiskErrorClearsOnceADriveCanBeWrittenAgain) {
    if (!useTmpfsDrives("cd", 8)) GTEST_SKIP() << "tmpfs cannot be mounted here";
    options().Device[0].Drives = "cd";
    setLimits({{'c', 1}, {'d', 1}});
    fill('d');
    auto& d = devices();
    ASSERT_EQ(d.GetRoot(0), "c:\\");

    // Another drive has room and takes the recording at once.
    fill('c');
    empty('d');
    d.SetError(0, sys::DiskFull);
    EXPECT_FALSE(d.HasError(0));
    EXPECT_EQ(d.GetRoot(0), "d:\\");
    EXPECT_EQ(count(sink_.take(), EStr::DeviceErrorSet), 1);

    // No drive has room: the error stays until the timer finds one that takes a file.
    fill('d');
    d.SetError(0, sys::DiskFull);
    EXPECT_TRUE(d.HasError(0));
    EXPECT_EQ(d.ReserveMegabytes(), 0);
    d.CheckHardDisk();
    EXPECT_TRUE(d.HasError(0));

    empty('c');
    remount('c', true);  // room, but nothing can be written
    d.CheckHardDisk();
    EXPECT_TRUE(d.HasError(0));
    EXPECT_EQ(d.GetErrorCode(0), sys::DiskFull);

    remount('c', false);
    d.CheckHardDisk();
    EXPECT_FALSE(d.HasError(0));
    EXPECT_EQ(d.GetErrorCode(0), 0);
    EXPECT_EQ(d.GetRoot(0), "c:\\");
    EXPECT_EQ(d.GetFolderPath(0)[0], 'c');
    EXPECT_EQ(d.ReserveMegabytes(), 1);
    // The probe leaves nothing behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(home_ / "drives" / "c"), {}), 0);
}

TEST_F(DeviceTest, APendingListTakesTheYoungEntriesAndTheNewestFew) {
    struct Case {
        int minutes, items;
        std::vector<std::string> expected;  // newest first
    };
    const std::vector<Case> cases = {
        {15, 2, {"1", "5", "10"}},       {0, 2, {"1", "5"}},
        {15, 0, {"1", "5", "10"}},       {0, 0, {}},
        {30, 4, {"1", "5", "10", "20"}}, {3, 3, {"1", "5", "10"}},
    };
    const TDateTime now = Now();
    THistoryList history;
    for (int m : {40, 20, 10, 5, 1})
        history.Items.push_back({now - m * OneMinute, 0, std::to_string(m)});
    for (const auto& c : cases) {
        std::vector<THistoryItem> taken;
        EXPECT_EQ(CollectPendingCopies(history, now, c.minutes, c.items, taken),
                  static_cast<int>(c.expected.size()));
        EXPECT_EQ(names(taken), c.expected) << c.minutes << " minutes, " << c.items << " items";
    }
}

TEST_F(DeviceTest, AFailedRemovableDriveKeepsWhatItsReplacementMustReceive) {
    useRemovableDrives();
    configureRemovable(false);
    options().OverlapMinutes = 0;
    options().OverlapItems = 1;
    auto& d = devices();
    addSource(4, {30, 20});
    addSource(0, {10});
    sink_.take();  // what reading the settings reported

    d.SetError(1, sys::NotReady);
    EXPECT_TRUE(d.HasError(1));
    EXPECT_TRUE(d.HasErrorByLetter('E'));
    EXPECT_FALSE(d.HasError(2));
    EXPECT_EQ(names(d.PendingList(1)),
              (std::vector<std::string>{"c:\\old\\s0_0", "c:\\old\\s4_1"}));
    const TDateTime firstTime = d.GetErrorTime(1);

    // A repeated error renews code and time and collects nothing new.
    addSource(8, {1});
    clock_->advance(std::chrono::seconds(5));
    d.SetErrorByLetter('e', sys::Cancelled);
    EXPECT_EQ(d.GetErrorCode(1), sys::Cancelled);
    EXPECT_GT(d.GetErrorTime(1), firstTime);
    EXPECT_EQ(d.PendingList(1).size(), 2u);
    const auto alerts = sink_.take();
    EXPECT_EQ(count(alerts, EStr::CopiesOnChange), 1);
    EXPECT_EQ(alerts.front().first, "При смене устройства 1 на него будет скопировано 2 записей");
    EXPECT_EQ(alerts.front().second, SevInfo);
    EXPECT_EQ(alerts.back().first, "Установлена ошибка для устройства 1 Код ошибки: 1223 - " +
                                       sys::errorText(sys::Cancelled));
    EXPECT_EQ(alerts.back().second, SevError);

    // The accepted replacement receives them on its own letter; then the list is gone.
    FakeCopies copies;
    CopyThread = &copies;
    d.QueuePendingCopies(1);
    EXPECT_EQ(copies.copies,
              (std::vector<std::pair<std::string, std::string>>{
                  {"c:\\old\\s0_0", "e:\\old\\s0_0"}, {"c:\\old\\s4_1", "e:\\old\\s4_1"}}));
    EXPECT_FALSE(d.HasPendingList(1));
    d.QueuePendingCopies(2);  // no list, no sequential mode: nothing
    EXPECT_EQ(copies.copies.size(), 2u);
}

TEST_F(DeviceTest, SequentialModeHandsTheListToTheDriveThatTakesOver) {
    useRemovableDrives();
    configureRemovable(true);
    options().OverlapMinutes = 0;
    options().OverlapItems = 2;
    auto& d = devices();
    addSource(0, {30, 20, 10});
    ASSERT_TRUE(d.IsUsed(1));
    ASSERT_FALSE(d.IsUsed(2));
    ASSERT_TRUE(d.IsConfigured(2));
    const std::vector<std::string> list = {"c:\\old\\s0_2", "c:\\old\\s0_1"};

    d.SetError(1, sys::NotReady);
    EXPECT_FALSE(d.IsUsed(1));
    EXPECT_TRUE(d.IsUsed(2));
    EXPECT_FALSE(d.IsDirectWrite(2));
    EXPECT_FALSE(d.HasPendingList(1));
    EXPECT_EQ(names(d.PendingList(2)), list);

    // The same drive failing again has no list of its own: drive 2 keeps the one it has.
    d.SetError(1, sys::Cancelled);
    EXPECT_EQ(names(d.PendingList(2)), list);
    EXPECT_EQ(count(sink_.take(), EStr::PendingListLeak), 0);

    // Drive 1 got a new disk, and drive 2 fails before the copies were queued: its list
    // goes back to drive 1, which takes over again.
    d.ClearError(1);
    d.SetError(2, sys::WriteFault);
    EXPECT_TRUE(d.IsUsed(1));
    EXPECT_FALSE(d.IsUsed(2));
    EXPECT_EQ(names(d.PendingList(1)), list);
    EXPECT_FALSE(d.HasPendingList(2));

    FakeCopies copies;
    CopyThread = &copies;
    d.QueuePendingCopies(2);  // drive 2's disk accepted: it takes drive 1's list
    ASSERT_EQ(copies.copies.size(), 2u);
    EXPECT_EQ(copies.copies[0].second, "f:\\old\\s0_2");
    EXPECT_FALSE(d.HasPendingList(1));

    // Drive 1 fails, gets a new disk and fails again before its copies were queued: the
    // list drive 2 holds is lost to the new one, and the operator is told.
    sink_.take();
    d.SetError(1, sys::NotReady);
    d.ClearError(1);
    d.SetError(1, sys::NotReady);
    EXPECT_EQ(count(sink_.take(), EStr::PendingListLeak), 1);
    EXPECT_EQ(names(d.PendingList(2)), list);
}

TEST_F(DeviceTest, AFullRemovableDiskIsEjectedAfterTheFlushDelayUnlessTheObjectGoes) {
    useRemovableDrives();
    configureRemovable(false);
    options().Device[1].Eject = true;
    options().Device[2].Eject = true;
    options().FlushCacheDelay = 30;
    devices().SetError(2, sys::DiskFull);
    devices_.reset();  // cancels the eject still due
    EXPECT_TRUE(sys::mediumPresent('f'));

    options().FlushCacheDelay = 0;
    devices().SetError(1, sys::DiskFull);
    EXPECT_TRUE(test::pumpUntil([] { return !sys::mediumPresent('e'); }));
    EXPECT_TRUE(sys::mediumPresent('f'));
    devices().SetError(2, sys::NotReady);  // a missing disk is no reason to eject
    devices_.reset();
    EXPECT_TRUE(sys::mediumPresent('f'));

    // A disk that came back and was accepted before the delay ran out stays in.
    options().FlushCacheDelay = 30;
    devices().SetError(2, sys::DiskFull);
    EXPECT_TRUE(devices().EjectPending(2));
    devices().ClearError(2);
    EXPECT_FALSE(devices().EjectPending(2));
}

TEST_F(DeviceTest, TheRecordTimeRangeSpansEveryRecordOfTheDrive) {
    useRemovableDrives();
    configureRemovable(false);
    auto& d = devices();
    TDateTime first = 1, last = 1;
    EXPECT_FALSE(d.GetRecordTimeRange(0, first, last));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);

    auto write = [&](const std::string& drive, CalendarTime start) {
        TFileInfo info = test::SampleInfo();
        info.Start = encodeDateTime(start).value();
        const fs::path folder = home_ / "drives" / drive / HourFolderName(info.Start);
        StoreFileTimes(info, test::WriteRecord(folder / RecordFileName(info), info, "abc"));
        return info.Start;
    };
    const TDateTime earliest = write("c", {2004, 3, 14, 9, 0, 1, 0});
    write("c", {2004, 3, 15, 10, 30, 0, 0});
    const TDateTime latest = write("c", {2004, 3, 16, 23, 59, 58, 0});
    write("e", {2005, 1, 1, 0, 0, 0, 0});  // another device's record

    ASSERT_TRUE(d.GetRecordTimeRange(0, first, last));
    EXPECT_NEAR(first, earliest, OneSecond / 1000);
    EXPECT_NEAR(last, latest, OneSecond / 1000);
}

// Writers, the fetch thread, the copy thread and the timer use the object at once, while
// a hard-disk writer keeps adding to the history that an error reads.
TEST_F(DeviceTest, ErrorsFolderChangesAndHistoryMixFromManyThreads) {
    useRemovableDrives();
    configureRemovable(true);
    options().Device[0].Drives = "cd";
    options().FilesInFolderLimit = 500;
    fs::create_directories(home_ / "drives" / "d");
    useRemovableDrives("ef", "[drives.d]\npath = \"drives/d\"\n");
    auto& d = devices();
    addSource(0, {5});
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int n = 0; !stop; ++n) {
            std::lock_guard guard(sources_[0]->History.Lock);
            sources_[0]->History.Items.push_back({Now(), 0, "c:\\f" + std::to_string(n)});
            if (sources_[0]->History.Items.size() > 20) sources_[0]->History.Items.pop_front();
        }
    });
    for (int device : {0, 1, 2}) {
        threads.emplace_back([&, device] {
            for (int n = 0; n < 200; ++n) {
                d.SetError(device, sys::NotReady);
                if (device != 0) d.ClearError(device);
                d.FreePendingCopies(device);
            }
        });
    }
    threads.emplace_back([&] {
        for (int n = 0; n < 2000; ++n) {
            d.CountFile();
            EXPECT_FALSE(d.GetFolderPath(0).empty());
            (void)d.IsUsed(1), (void)d.IsDirectWrite(2), (void)d.HasErrorByLetter('d');
        }
    });
    for (int n = 0; n < 100; ++n) {
        d.CheckHardDisk();
        EXPECT_EQ(d.GetRoot(0).size(), 3u);
    }
    for (std::size_t t = 1; t < threads.size(); ++t) threads[t].join();
    stop = true;
    threads[0].join();
    const std::string name = d.GetFolderPath(0).substr(3);
    EXPECT_EQ(d.GetFolderPath(1), "e:\\" + name);
}

TEST_F(DeviceTest, LettersAndIndexesOutsideTheDevicesCountAsFailed) {
    useRemovableDrives();
    configureRemovable(false);
    auto& d = devices();
    EXPECT_EQ(d.DeviceOfLetter('C'), 0);
    EXPECT_EQ(d.DeviceOfLetter('f'), 2);
    EXPECT_EQ(d.DeviceOfLetter('x'), -1);
    EXPECT_TRUE(d.HasErrorByLetter('x'));
    EXPECT_TRUE(d.HasError(-1));
    EXPECT_EQ(d.GetErrorCode(3), -1);
    EXPECT_EQ(d.GetErrorText(-1), "Ошибочный индекс устройства");
    EXPECT_EQ(d.GetName(0), "Жесткий диск");
    d.SetErrorByLetter('x', sys::NotReady);  // nobody's letter: nothing happens
    EXPECT_FALSE(d.HasError(0) || d.HasError(1) || d.HasError(2));
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// Removable drive 1 on a drive whose file system stops answering (its driver stopped): the
// device goes in error NotAnswering without any caller waiting on the drive, and the error
// lifts once the same disk answers again.
class HungDeviceTest : public test::AlertingTest {
protected:
    void SetUp() override {
        AlertingTest::SetUp();
        std::string why;
        if (!drive_.Mount(home_ / "e.img", home_ / "media" / "e", why)) GTEST_SKIP() << why;
        fs::create_directories(home_ / "drives" / "c");
        writeMachine("[drives.c]\npath = \"drives/c\"\n[drives.e]\ntype = \"removable\"\npath = \"" +
                     (home_ / "media" / "e").string() + "\"\n");
        writeBytes(home_ / "registry.toml",
                   "[Software.Harkwell.\"Recorder 1\".DeviceMO1]\nDrives = \"e\"\nCanUse = 1\n");
        options_ = std::make_unique<TOptions>();
    }
    void TearDown() override {
        devices_.reset();
        options_.reset();
        AlertingTest::TearDown();
    }
    // Runs what the timers run and what the copy thread asks, each timed; until done or 15 s.
    template <typename Done>
    std::chrono::milliseconds Tick(Done done) {
        std::chrono::milliseconds slowest{0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            const auto start = std::chrono::steady_clock::now();
            devices_->WatchAnswers();
            devices_->IsReadable(1);
            if (!devices_->HasError(1)) devices_->FreeBytes(1);
            slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - start));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return slowest;
    }
    test::HungDrive drive_;
    std::unique_ptr<TOptions> options_;
    std::unique_ptr<TDevice> devices_;
};

TEST_F(HungDeviceTest, ADriveThatStopsAnsweringIsInErrorUntilItAnswersAgain) {
    devices_ = std::make_unique<TDevice>(*options_);
    ASSERT_TRUE(devices_->IsReadable(1));
    ASSERT_FALSE(devices_->HasError(1));
    const std::uint32_t serial = devices_->GetSerial(1);

    drive_.Stop();
    const auto hung = Tick([&] { return devices_->HasError(1); });
    EXPECT_EQ(devices_->GetErrorCode(1), sys::NotAnswering);
    EXPECT_LT(hung.count(), 1000) << "a caller waited on the hung drive";
    EXPECT_FALSE(devices_->IsReadable(1));
    EXPECT_FALSE(devices_->IsAnswering(1));
    EXPECT_FALSE(devices_->Eject(1)) << "a drive that does not answer is not asked to eject";
    bool told = false;
    for (const auto& [text, severity] : sink_.take())
        told = told || (severity == SevError && text.find(sys::errorText(sys::NotAnswering)) != std::string::npos);
    EXPECT_TRUE(told) << "the operator is told that the drive does not answer";

    drive_.Resume();
    Tick([&] { return !devices_->HasError(1); });
    EXPECT_FALSE(devices_->HasError(1)) << "the disk that was there answers again";
    EXPECT_EQ(devices_->GetSerial(1), serial);
    EXPECT_FALSE(devices_->HasPendingList(1)) << "the same disk needs no replacement's list";
}

TEST_F(HungDeviceTest, DevicesMadeWhileTheDriveHangsDoNotWaitForIt) {
    drive_.Stop();
    const auto start = std::chrono::steady_clock::now();
    devices_ = std::make_unique<TDevice>(*options_);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_FALSE(devices_->IsReadable(1));
    Tick([&] { return devices_->HasError(1); });
    EXPECT_EQ(devices_->GetErrorCode(1), sys::NotAnswering);

    drive_.Resume();
    Tick([&] { return !devices_->HasError(1); });
    EXPECT_FALSE(devices_->HasError(1)) << "a disk first read now is taken as at the start";
    EXPECT_NE(devices_->GetSerial(1), 0u);
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// The start checks the removable drives once the storage devices exist and before the copy
// queue, the writers and the boards: a drive without a medium is in error before anything
// could be written or copied to it.
class EngineStart : public test::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        useRemovableDrives("e");
        fs::remove_all(home_ / "drives" / "e");  // no medium
        writeBytes(home_ / "registry.toml",
                   "[Software.Harkwell.\"Recorder 1\".DeviceMO1]\nDrives = \"e\"\nCanUse = 1\n");
        ProgramOptions = new TOptions();
    }
    void TearDown() override {
        delete ProgramOptions;
        ProgramOptions = nullptr;
        StationTest::TearDown();
    }
};

TEST_F(EngineStart, TheRemovableDrivesAreCheckedBeforeAnythingCanReachThem) {
    bool checked = false;
    sim::SimulatedBus bus({.boards = 1, .speed = 1, .speech = false});
    StartupObserver observer;
    observer.DevicesReady = [&] {
        auto* devices = StorageDevices.load();
        ASSERT_NE(devices, nullptr);
        EXPECT_EQ(CopyThread.load(), nullptr);
        EXPECT_EQ(WriteSubsystem, nullptr);
        EXPECT_EQ(RecorderKZ310.load(), nullptr);
        // What the Recorder's check does with a drive that has no disk.
        ASSERT_FALSE(devices->IsReadable(1));
        devices->SetError(1, devices->IsAnswering(1) ? sys::NotReady : sys::NotAnswering);
        checked = true;
    };
    TEngine engine(bus, nullptr, nullptr, observer);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(engine.HasBoards());
    EXPECT_EQ(StorageDevices.load()->GetErrorCode(1), sys::NotReady);
}

}  // namespace
}  // namespace kv
