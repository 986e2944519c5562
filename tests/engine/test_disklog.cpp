#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/alerts.h"
#include "engine/device.h"
#include "engine/disklog.h"
#include "engine/options.h"
#include "engine/strings.h"
#include "foundation/names.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/text.h"
#include "platform/volume.h"
#include "support/fixture.h"
#include "support/records.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

const std::string Banner("KV7000 DiskLog v.1.0\n\r", 22);

struct NullSink : AlertSink {
    void OnAlert(const std::string&, std::int8_t) override {}
};

// One record of the file as the station writes it.
std::string RecordBytes(double first, double last, std::uint32_t serial, const std::string& label) {
    std::string out(46, '\0');
    std::memcpy(out.data(), &first, 8);
    std::memcpy(out.data() + 8, &last, 8);
    std::memcpy(out.data() + 16, &serial, 4);
    std::memcpy(out.data() + 20, label.data(), std::min<std::size_t>(label.size(), 26));
    return out;
}

class DiskLogTest : public test::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        installEngineStrings();
        alertThread_ = std::make_unique<TThreadAlert>(&sink_);
        clock_ = std::make_unique<sys::ManualClock>(
            encodeDateTime({2004, 3, 15, 14, 5, 0, 0}).value());
        sys::setClock(clock_.get());
        DiskListSortColumn = 0;
        DiskListSortDescending = false;
    }
    void TearDown() override {
        StorageDevices = nullptr;
        devices_.reset();
        options_.reset();
        alertThread_.reset();
        sys::setClock(nullptr);
        DiskListSortColumn = 0;
        DiskListSortDescending = false;
        StationTest::TearDown();
    }

    fs::path listFile() const { return home_ / "DiskLog.dat"; }
    std::string eventLog() const { return sys::fromCp1251(readBytes(home_ / "disklog.txt")); }

    static std::vector<std::string> labels(const TDiskLogList& list) {
        std::vector<std::string> result;
        for (std::size_t i = 0; i < list.Count(); ++i) result.push_back(list[i].LabelText());
        return result;
    }

    // Removable folder drives e (drive 1) and f (drive 2) beside the fixed drive c.
    void removableDrives() {
        useRemovableDrives();
        options_ = std::make_unique<TOptions>();
        options_->Device[0].Drives = "c";
        for (int i : {1, 2}) {
            options_->Device[i].Drives = i == 1 ? "e" : "f";
            options_->Device[i].CanUse = true;
            options_->Device[i].Eject = false;
        }
    }
    void startDevices() {
        devices_ = std::make_unique<TDevice>(*options_);
        StorageDevices = devices_.get();
    }
    std::uint32_t format(char letter, const std::string& label) {
        EXPECT_TRUE(sys::formatVolume(letter, label));
        sys::VolumeInfo info;
        EXPECT_TRUE(sys::readVolume(letter, info));
        return info.serial;
    }
    TDateTime putRecord(char letter, CalendarTime start) {
        TFileInfo info = test::SampleInfo();
        info.Start = encodeDateTime(start).value();
        const fs::path folder = home_ / "drives" / std::string(1, letter) / HourFolderName(info.Start);
        StoreFileTimes(info, test::WriteRecord(folder / RecordFileName(info), info, "abc"));
        return info.Start;
    }

    NullSink sink_;
    std::unique_ptr<TThreadAlert> alertThread_;
    std::unique_ptr<sys::ManualClock> clock_;
    std::unique_ptr<TOptions> options_;
    std::unique_ptr<TDevice> devices_;
};

TEST_F(DiskLogTest, TheListFileHoldsPackedRecordsAndReadsBackTheSame) {
    const std::string full = "АРХИВ-01234567890123456789";  // 26 characters
    ASSERT_EQ(sys::toCp1251(full).size(), 26u);
    {
        TDiskLogList list;
        EXPECT_EQ(list.Count(), 0u);
        list.AddOrUpdate(full + "XYZ", 0xDEADBEEF, 38000.25, 38001.5);
        list.AddOrUpdate("", 7, 38002, 38003);
        // Saved at each change, not only at the end.
        EXPECT_EQ(readBytes(listFile()),
                  Banner + RecordBytes(38000.25, 38001.5, 0xDEADBEEF, sys::toCp1251(full)) +
                      RecordBytes(38002, 38003, 7, ""));
    }
    TDiskLogList list;
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list[0].LabelText(), full);
    EXPECT_EQ(list[0].Label[26], '\0');
    TDateTime first = 0, last = 0;
    EXPECT_TRUE(list.FindTimes(full + "other tail", 0xDEADBEEF, first, last));  // 26 decide
    EXPECT_EQ(first, 38000.25);
    EXPECT_EQ(last, 38001.5);
    EXPECT_FALSE(list.FindTimes(full, 0xDEADBEEE, first, last));
    EXPECT_TRUE(list.FindTimes("", 7, first, last));
    EXPECT_EQ(last, 38003);

    // A failed save leaves the earlier file whole.
    const std::string before = readBytes(listFile());
    fs::create_directories(home_ / "DiskLog.dat.new" / "blocked");
    list.Delete(0);
    EXPECT_EQ(readBytes(listFile()), before);
    fs::remove_all(home_ / "DiskLog.dat.new");
    list.AddOrUpdate("C", 9, 1, 2);
    EXPECT_EQ(readBytes(listFile()),
              Banner + RecordBytes(38002, 38003, 7, "") + RecordBytes(1, 2, 9, "C"));
}

TEST_F(DiskLogTest, OnlyWholeRecordsAfterTheBannerAreRead) {
    const std::string one = RecordBytes(1, 2, 3, "ONE");
    std::string many = Banner;
    for (int i = 0; i < 1001; ++i) many += RecordBytes(i, i, static_cast<std::uint32_t>(i), "");
    std::string foreign = Banner + one;
    foreign[0] = 'k';
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t entries;
    };
    const Case cases[] = {
        {"banner and a short record", Banner + one.substr(0, 45), 0},
        {"banner and one record", Banner + one, 1},
        {"a part of a second record", Banner + one + one.substr(0, 30), 1},
        {"another banner", foreign, 0},
        {"1001 records", many, 1000},
    };
    for (const auto& c : cases) {
        writeBytes(listFile(), c.bytes);
        TDiskLogList list;
        EXPECT_EQ(list.Count(), c.entries) << c.what;
    }
    writeBytes(listFile(), Banner + one);
    TDiskLogList list;
    EXPECT_EQ(labels(list), std::vector<std::string>{"ONE"});
    EXPECT_EQ(list[0].Serial, 3u);
}

TEST_F(DiskLogTest, OverAThousandDisksTheFileKeepsTheNewestAndTheListKeepsAll) {
    std::string file = Banner;
    for (int i = 0; i < 1000; ++i) {
        // Labels in the opposite order of the first record times.
        char label[8];
        std::snprintf(label, sizeof label, "D%04d", 999 - i);
        file += RecordBytes(100 + i, 200 + i, static_cast<std::uint32_t>(i + 1), label);
    }
    writeBytes(listFile(), file);
    TDiskLogList list;
    ASSERT_EQ(list.Count(), 1000u);
    list.AddOrUpdate("OLDEST", 5000, 50, 60);

    const std::string saved = readBytes(listFile());
    ASSERT_EQ(saved.size(), 22u + 1000 * 46);
    double previous = 1e9;
    for (std::size_t at = 22; at < saved.size(); at += 46) {
        double first = 0;
        std::memcpy(&first, saved.data() + at, 8);
        EXPECT_LT(first, previous);
        previous = first;
    }
    EXPECT_EQ(previous, 100);  // the oldest disk is not written
    EXPECT_EQ(list.Count(), 1001u);
    EXPECT_EQ(list[0].LabelText(), "D0000");  // sorted again by label, ascending
    EXPECT_EQ(list[1000].LabelText(), "OLDEST");
    EXPECT_EQ(DiskListSortColumn, 0);
    EXPECT_FALSE(DiskListSortDescending);
}

TEST_F(DiskLogTest, AKnownDiskGetsTheNewTimesAndAnUnknownOneIsAppended) {
    TDiskLogList list;
    list.AddOrUpdate("", 0, 1, 2);  // no disk at all
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_FALSE(fs::exists(listFile()));

    list.AddOrUpdate("A", 1, 0, 0);  // no record on it: now
    list.AddOrUpdate("B", 2, 10, 20);
    list.AddOrUpdate("B", 2, 30, 40);  // replaced, not merged
    list.AddOrUpdate("B", 3, 5, 6);    // another serial is another disk
    ASSERT_EQ(list.Count(), 3u);
    EXPECT_EQ(list[0].FirstRecord, Now());
    EXPECT_EQ(list[0].LastRecord, Now());
    EXPECT_EQ(list[1].FirstRecord, 30);
    EXPECT_EQ(list[1].LastRecord, 40);
    EXPECT_EQ(TDiskLogList().Count(), 3u);
}

TEST_F(DiskLogTest, EntriesCompareByTheChosenColumnAndDirection) {
    TDiskLogEntry a, b;
    a.SetLabel("ALPHA");
    b.SetLabel("BETA");
    a.FirstRecord = 10, a.LastRecord = 40;  // longer, but starts and ends later
    b.FirstRecord = 5, b.LastRecord = 20;
    struct Case {
        int column;
        bool descending;
        bool aFirst, bFirst;
    };
    const Case cases[] = {
        {0, false, true, false}, {0, true, false, true},  {1, false, false, true},
        {1, true, true, false},  {2, false, false, true}, {2, true, true, false},
        {3, false, false, true}, {3, true, true, false},  {4, false, false, false},
    };
    for (const auto& c : cases) {
        DiskListSortColumn = c.column;
        DiskListSortDescending = c.descending;
        EXPECT_EQ(TDiskLogList::CompareEntries(a, b), c.aFirst) << c.column << c.descending;
        EXPECT_EQ(TDiskLogList::CompareEntries(b, a), c.bFirst) << c.column << c.descending;
    }
    // Labels compare as Windows-1251 bytes: Cyrillic after Latin.
    b.SetLabel("АРХИВ");
    DiskListSortColumn = 0;
    DiskListSortDescending = false;
    EXPECT_TRUE(TDiskLogList::CompareEntries(a, b));

    // Sorting the list is a change of the file as well.
    TDiskLogList list;
    list.AddOrUpdate("B", 1, 1, 1);
    list.AddOrUpdate("A", 2, 2, 2);
    list.Sort();
    EXPECT_EQ(labels(list), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(labels(TDiskLogList()), (std::vector<std::string>{"A", "B"}));
}

TEST_F(DiskLogTest, TheEventLogGetsOneLineOpenedByALineBreakPerEntry) {
    removableDrives();
    const std::uint32_t unlabelled = format('e', "");
    const std::uint32_t labelled = format('f', "АРХИВ 7");
    const TDateTime first = putRecord('f', {2004, 3, 1, 9, 0, 0, 0});
    const TDateTime last = putRecord('f', {2004, 3, 2, 18, 30, 0, 0});
    startDevices();
    TDiskLog journal;

    journal.LogEvent("Начало работы  \r\n");
    journal.LogDiskInserted(1);
    journal.LogDiskInserted(2);
    devices_->SetError(2, sys::NotReady);
    journal.LogDiskError(2);
    std::string error = sys::errorText(sys::NotReady);
    while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();

    const std::string d = "\r\n15.03.2004 14:05:00";
    EXPECT_EQ(eventLog(),
              d + " Начало работы" +
              d + "  вставлен диск  без метки, №" + std::to_string(static_cast<std::int32_t>(unlabelled)) +
              d + "  вставлен диск  АРХИВ 7" +
              d + " на диске АРХИВ 7 произошла ошибка: " + error);

    // The list keeps the empty label; a disk without records has now as its range.
    TDateTime from = 0, to = 0;
    ASSERT_TRUE(journal.Disks().FindTimes("", unlabelled, from, to));
    EXPECT_EQ(from, Now());
    EXPECT_EQ(to, Now());
    ASSERT_TRUE(journal.Disks().FindTimes("АРХИВ 7", labelled, from, to));
    EXPECT_NEAR(from, first, OneSecond / 1000);
    EXPECT_NEAR(to, last, OneSecond / 1000);
}

// The error of a drive whose disk was taken out is journaled; the disk keeps its range.
TEST_F(DiskLogTest, ADiskTakenOutKeepsTheRangeTheListKnows) {
    removableDrives();
    const std::uint32_t serial = format('e', "E1");
    const TDateTime first = putRecord('e', {2004, 3, 1, 9, 0, 0, 0});
    const TDateTime last = putRecord('e', {2004, 3, 2, 18, 30, 0, 0});
    startDevices();
    TDiskLog journal;
    journal.LogDiskInserted(1);
    fs::rename(home_ / "drives" / "e", home_ / "drives" / "e.out");
    devices_->SetError(1, sys::NotReady);
    journal.LogDiskError(1);
    TDateTime from = 0, to = 0;
    ASSERT_TRUE(journal.Disks().FindTimes("E1", serial, from, to));
    EXPECT_NEAR(from, first, OneSecond / 1000);
    EXPECT_NEAR(to, last, OneSecond / 1000);
    EXPECT_NE(eventLog().find(sys::errorText(sys::NotReady).substr(0, 10)), std::string::npos);
}

TEST_F(DiskLogTest, AtTheEndTheDisksInTheDrivesGetTheRangeFoundOnThem) {
    removableDrives();
    const std::uint32_t serial = format('e', "E1");
    startDevices();
    {
        TDiskLog journal;
        journal.LogDiskInserted(1);  // empty at first: now, now
        putRecord('e', {2004, 3, 14, 8, 0, 0, 0});
    }
    TDateTime from = 0, to = 0;
    ASSERT_TRUE(TDiskLogList().FindTimes("E1", serial, from, to));
    EXPECT_NEAR(from, encodeDateTime({2004, 3, 14, 8, 0, 0, 0}).value(), OneSecond / 1000);
    EXPECT_EQ(from, to);
}

}  // namespace
}  // namespace kv
