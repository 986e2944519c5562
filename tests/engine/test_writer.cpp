// The record writer on its own: splits with overlap, the tail trim, names that repeat, and
// the record that goes on in a new file after a refused write.
#include <atomic>
#include <filesystem>

#include "engine/device.h"
#include "engine/options.h"
#include "engine/sources.h"
#include "engine/strings.h"
#include "engine/sync.h"
#include "engine/threadcopy.h"
#include "engine/writesubsystem.h"
#include "engine/writework.h"
#include "foundation/names.h"
#include "foundation/record.h"
#include "foundation/strings.h"
#include "platform/errors.h"
#include "platform/faults.h"
#include "platform/filesystem.h"
#include "support/fixture.h"
#include "support/programs.h"
#include "support/records.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

class Writer : public test::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        installFoundationStrings();
        installEngineStrings();
        LoadHeaderTextTemplate();
        ProgramOptions = new TOptions();
        Devices = std::make_unique<TDevice>(*ProgramOptions);
        StorageDevices = Devices.get();
        Subsystem = std::make_unique<TWriteSubsystem>();
        WriteSubsystem = Subsystem.get();
        Source = std::make_unique<TSourceBase>(5);
        Source->Header = test::SampleInfo(5);
        Source->Header.Channel = 5;
    }
    void TearDown() override {
        sys::faults::Disarm();
        Source.reset();
        Subsystem.reset();
        WriteSubsystem = nullptr;
        StorageDevices = nullptr;
        Devices.reset();
        delete ProgramOptions;
        ProgramOptions = nullptr;
        StationTest::TearDown();
    }

    // Source 5 anew, its records written on the hard disk at once and on the removable drive
    // e later, by a deferred copy.
    void deferCopiesToE() {
        useRemovableDrives("e");
        Source.reset();
        StorageDevices = nullptr;
        ProgramOptions->NoLazyWrite = false;
        ProgramOptions->Device[1].CanUse = true;
        ProgramOptions->Device[1].Drives = "e";
        Devices = std::make_unique<TDevice>(*ProgramOptions);
        StorageDevices = Devices.get();
        Source = std::make_unique<TSourceBase>(5);
        Source->Header = test::SampleInfo(5);
        Source->Header.Channel = 5;
    }

    void Send(const std::vector<std::uint8_t>& bytes, std::size_t packet) {
        for (std::size_t at = 0; at < bytes.size(); at += packet) {
            const auto n = std::min(packet, bytes.size() - at);
            Source->SplitAndWrite(MakeDataPacket(bytes.data() + at, n));
        }
    }
    void Finish(bool trim) {
        Source->SplitAndWrite(MakeClosePacket(trim));
        writework::WaitIdle(std::chrono::seconds(20));
    }
    // The sound of every record of channel 5 on drive c, in name order.
    std::vector<std::string> Files() {
        std::vector<std::pair<std::string, std::string>> named;
        for (const auto& folder : fs::directory_iterator(driveC_)) {
            for (const auto& file : fs::directory_iterator(folder)) {
                named.emplace_back(file.path().filename().string(),
                                   readBytes(file.path()).substr(HeaderSize));
            }
        }
        std::sort(named.begin(), named.end());
        std::vector<std::string> out;
        for (auto& [name, data] : named) out.push_back(data);
        return out;
    }
    static std::vector<std::uint8_t> Counting(std::size_t n) {
        std::vector<std::uint8_t> v(n);
        for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 13 + i / 251);
        return v;
    }

    std::unique_ptr<TDevice> Devices;
    std::unique_ptr<TWriteSubsystem> Subsystem;
    std::unique_ptr<TSourceBase> Source;
};

TEST_F(Writer, SplitsWithTheOverlapInBothFiles) {
    struct Case {
        std::int64_t split, overlap;
    };
    for (const Case c : {Case{20000, 3000}, Case{20000, 0}}) {
        SCOPED_TRACE(c.overlap);
        fs::remove_all(driveC_);
        fs::create_directories(driveC_);
        Source->SplitOn = true;
        Source->SplitSize = c.split;
        Source->OverlapSize = c.overlap;
        Source->OverlapBuffer.assign(static_cast<std::size_t>(c.overlap), 0);
        // The sound is sent faster than it plays: the record began a while ago, so that the
        // new file's start (now, less the bytes still to come) is later than the old one's.
        Source->Header.Start = Now() - 60 * OneSecond;
        Source->StartRecord(Source->Header);
        const auto bytes = Counting(30000);
        Send(bytes, 2048);
        Finish(false);
        const auto files = Files();
        ASSERT_EQ(files.size(), 2u);
        const std::string all(bytes.begin(), bytes.end());
        const auto end = static_cast<std::size_t>(c.split + c.overlap);
        EXPECT_EQ(files[0].size(), end);
        EXPECT_TRUE(files[0] == all.substr(0, end));
        // The new file: the bytes from the split point (when the overlap holds any), then the
        // whole packet that crossed the old file's end.
        const std::size_t crossing = end / 2048 * 2048;
        const auto split = static_cast<std::size_t>(c.split);
        const auto expected =
            (split < crossing ? all.substr(split, crossing - split) : std::string()) +
            all.substr(crossing);
        EXPECT_EQ(files[1].size(), expected.size());
        EXPECT_TRUE(files[1] == expected);
    }
}

TEST_F(Writer, TheTailIsCutOnlyAfterTheFallingEdgeAndNeverIntoTheHeader) {
    Source->Writers[0]->TailTrim = -1000;
    struct Case {
        std::size_t bytes;
        bool trim;
        std::size_t kept;
    };
    for (const Case c : {Case{5000, true, 4000}, Case{5000, false, 5000}, Case{800, true, 800}}) {
        fs::remove_all(driveC_);
        fs::create_directories(driveC_);
        Source->Header.Start = Now();
        Source->StartRecord(Source->Header);
        Send(Counting(c.bytes), 2048);
        Finish(c.trim);
        const auto files = Files();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].size(), c.kept) << c.bytes << " " << c.trim;
    }
}

TEST_F(Writer, ARepeatedNameGetsASuffixAndTheHistoryNamesIt) {
    for (int k = 0; k < 2; ++k) {
        Source->StartRecord(Source->Header);  // the same start: the same name
        Send(Counting(100), 100);
        Finish(false);
    }
    std::lock_guard lock(Source->History.Lock);
    ASSERT_EQ(Source->History.Items.size(), 2u);
    const auto& first = Source->History.Items[0].FileName;
    EXPECT_EQ(Source->History.Items[1].FileName, first + ".1");
    EXPECT_TRUE(sys::fileExists(first + ".1"));
}

// After a refused write the record goes on in a new file, and that file's sound must reach
// the disk packet by packet like the first one's: the next packet is written, then synced.
TEST_F(Writer, TheFileAfterAnEmergencySplitIsSyncedAfterEveryPacket) {
    const auto under = driveC_.string();
    Source->StartRecord(Source->Header);
    Send(Counting(2048), 2048);
    writework::WaitIdle(std::chrono::seconds(20));
    sys::faults::Arm({.at = 1, .under = under});  // the next write fails once
    Send(Counting(2048), 2048);
    writework::WaitIdle(std::chrono::seconds(20));
    ASSERT_EQ(sys::faults::Failed(), 1u);
    ASSERT_EQ(Files().size(), 2u);

    sys::faults::Arm({.at = 2, .under = under});
    Send(Counting(2048), 2048);
    writework::WaitIdle(std::chrono::seconds(20));
    const auto failure = sys::faults::FirstFailure();
    sys::faults::Disarm();
    EXPECT_EQ(failure.rfind("sync ", 0), 0u) << failure;
    Finish(false);
}

TEST_F(Writer, WithTheHardDiskDownARemovableDiskTakesTheRecordAtOnce) {
    // Deferred copies: the removable disk would get the record later, from the hard disk.
    const auto e = home_ / "drives" / "e";
    deferCopiesToE();
    ASSERT_FALSE(Devices->IsDirectWrite(1));

    // The hard disk fails for good: nothing can be written there, not even its probe.
    sys::faults::Arm({.lasting = true, .error = sys::DiskFull, .under = driveC_.string()});
    Devices->SetError(0, sys::DiskFull);
    ASSERT_TRUE(Devices->HasError(0));
    Source->StartRecord(Source->Header);
    const auto bytes = Counting(12000);
    Send(bytes, 2048);
    Finish(false);
    sys::faults::Disarm();

    std::vector<fs::path> onE;
    for (const auto& f : fs::recursive_directory_iterator(e)) {
        if (f.is_regular_file() && f.path().filename().string().rfind(".kv7000", 0) != 0)
            onE.push_back(f.path());
    }
    ASSERT_EQ(onE.size(), 1u) << "the record is lost with the hard disk";
    EXPECT_TRUE(readBytes(onE[0]).substr(HeaderSize) == std::string(bytes.begin(), bytes.end()));
}

TEST_F(Writer, ARecordIsMarkedFinishedOnlyOnceItsCopiesAreInTheQueueFile) {
    // A kill between the two would leave a finished record that no restart copies.
    const auto e = home_ / "drives" / "e";
    deferCopiesToE();
    Source->Header.DaysToKeep = 30;  // so that stored times differ from those of the writes
    ASSERT_FALSE(Devices->IsDirectWrite(1));

    const auto finishedRecords = [&] {
        int n = 0;
        for (const auto& f : fs::recursive_directory_iterator(driveC_)) {
            if (!f.is_regular_file()) continue;
            TFileInfo info;
            const auto folder = f.path().parent_path().filename().string();
            const auto path = "c:\\" + folder + "\\" + f.path().filename().string();
            if (LoadFileInfo(info, path) && CheckFileTimes(info)) ++n;
        }
        return n;
    };
    std::atomic<int> written{0}, markedBefore{0};
    CopyQueueHooks hooks;
    hooks.beforeRecordWrite = [&] {
        ++written;
        markedBefore += finishedRecords();
    };
    CopyQueueLoaded = false;
    TThreadCopy copies(std::move(hooks));
    copies.EnableGoodCopyQueue = false;  // held: only the order of queueing and marking counts
    ASSERT_TRUE(test::WaitUntil([] { return CopyQueueLoaded.load(); }, std::chrono::seconds(20)));

    Source->StartRecord(Source->Header);
    Send(Counting(12000), 2048);
    Finish(false);
    copies.FlushQueueFile();
    EXPECT_GE(written.load(), 1) << "no copy was queued";
    EXPECT_EQ(markedBefore.load(), 0) << "the record was finished before its copy was on the disk";
    EXPECT_EQ(finishedRecords(), 1);
    EXPECT_EQ(copies.PendingCount(), 1u);
}

}  // namespace
}  // namespace kv
