// The record writer on its own: splits with overlap, the tail trim, names that repeat, the
// record that goes on in a new file after a refused write or once a full disk has room again,
// and a removable drive written at once that stops answering.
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
#include "collected_alerts.h"
#include "proof.h"
#include "support/fixture.h"
#include "support/programs.h"
#include "support/records.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

class Writer : public test::AlertingTest {
protected:
    void SetUp() override {
        AlertingTest::SetUp();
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
        sys::faults::Release();
        Source.reset();
        Subsystem.reset();
        WriteSubsystem = nullptr;
        StorageDevices = nullptr;
        Devices.reset();
        delete ProgramOptions;
        ProgramOptions = nullptr;
        AlertingTest::TearDown();
    }

    // Source 5 anew, its records written on the hard disk at once and on the removable drive
    // e later, by a deferred copy.
    void deferCopiesToE(bool atOnce = false) {
        useRemovableDrives("e");
        Source.reset();
        StorageDevices = nullptr;
        ProgramOptions->NoLazyWrite = atOnce;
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

    // Record files of a drive whose stored times are the record's own (a finished record).
    static int Finished(const fs::path& drive) {
        int n = 0;
        for (const auto& f : fs::recursive_directory_iterator(drive)) {
            if (!f.is_regular_file() || f.path().filename().string().rfind(".kv7000", 0) == 0) continue;
            TFileInfo info;
            const auto path = drive.filename().string() + ":\\" + f.path().parent_path().filename().string() +
                              "\\" + f.path().filename().string();
            if (LoadFileInfo(info, path) && CheckFileTimes(info)) ++n;
        }
        return n;
    }
    int Told(EStr text) {
        int n = 0;
        for (const auto& [said, severity] : sink_.take()) n += said == LoadStr(text);
        return n;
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

// A channel that records all the time, on a hard disk that fills up and then gets room
// again: the record goes on as soon as the disk does, from the moment of the first packet
// that finds room.
TEST_F(Writer, ARecordGoesOnOnceTheFullHardDiskTakesFilesAgain) {
    Source->Header.Start = Now();
    Source->StartRecord(Source->Header);
    const auto before = Counting(4096), during = Counting(2048), after = Counting(3000);
    Send(before, 4096);
    writework::WaitIdle(std::chrono::seconds(20));
    // Full: neither the write nor the continuation nor the storage devices' probe gets room.
    sys::faults::Arm({.lasting = true, .error = sys::DiskFull, .under = driveC_.string()});
    Send(during, 2048);
    Send(during, 2048);
    writework::WaitIdle(std::chrono::seconds(20));
    ASSERT_TRUE(Devices->HasError(0));
    sys::faults::Disarm();
    Devices->CheckHardDisk();  // the five-second check finds room
    ASSERT_FALSE(Devices->HasError(0));
    const auto resumed = Now();
    Send(after, 3000);
    Finish(false);

    auto files = Files();
    ASSERT_EQ(files.size(), 2u) << "the record did not go on";
    // The part that went on starts at its sound's moment, which may come first in name order.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    EXPECT_TRUE(files[0] == std::string(before.begin(), before.end()));
    EXPECT_TRUE(files[1] == std::string(after.begin(), after.end()));
    // The part that went on is a finished record of its own, starting with its sound.
    std::lock_guard lock(Source->History.Lock);
    ASSERT_FALSE(Source->History.Items.empty());
    const auto& last = Source->History.Items.back();
    TFileInfo info;
    ASSERT_TRUE(LoadFileInfo(info, last.FileName));
    EXPECT_TRUE(CheckFileTimes(info)) << last.FileName << " was not finished";
    EXPECT_LE(info.Start, resumed + OneSecond);
    EXPECT_GE(info.Start, resumed - 2 * OneSecond);
}

// Written at once to two drives, the drive whose writer marks its entry first may still be
// cutting its tail when the other hands the record to the completion: the cut must come
// before, or it overwrites the stored times. The hard disk writes slowly and drive e cuts
// slowly, so e marks first.
TEST_F(Writer, ATailCutOnAnotherDriveNeverFollowsTheStoredTimes) {
    const auto e = home_ / "drives" / "e";
    deferCopiesToE(true);
    ASSERT_TRUE(Devices->IsDirectWrite(1));
    Source->Header.DaysToKeep = 30;  // so that stored times differ from those of the writes
    for (auto& writer : Source->Writers) {
        if (writer) writer->TailTrim = -1000;
    }
    using sys::faults::Op;
    Source->StartRecord(Source->Header);
    writework::WaitIdle(std::chrono::seconds(20));
    sys::faults::HoldOperations({.op = Op::Sync, .under = driveC_.string(), .delay = std::chrono::milliseconds(300)});
    sys::faults::HoldOperations({.op = Op::Truncate, .under = e.string(), .delay = std::chrono::milliseconds(600)});
    Send(Counting(8000), 8000);
    Finish(true);
    sys::faults::Release();
    EXPECT_EQ(Finished(driveC_), 1);
    EXPECT_EQ(Finished(e), 1) << "a late tail cut changed the record's times on e";
}

// The fetch thread announces packets while the writer drains them: the writer must never see
// a packet counted whose unit on the device semaphore is not there yet.
TEST_F(Writer, PacketsAnnouncedWhileTheWriterDrainsAreNoSyncFault) {
    Source->StartRecord(Source->Header);
    const std::uint8_t byte[16] = {};
    for (int i = 0; i < 200000; ++i) Source->SplitAndWrite(MakeDataPacket(byte, sizeof byte));
    Finish(false);
    EXPECT_EQ(Told(EStr::WriterSyncError), 0);
    ASSERT_EQ(Files().size(), 1u);
    EXPECT_EQ(Files()[0].size(), 200000u * sizeof byte);
}

// Written at once, drive e stops answering: every operation on it waits. The hard disk keeps
// the sound, e is put in error once its writer is held too long, what was queued for it is
// let go, and the record completes without e, with a copy for it in the queue; the wait at
// the end gives up on e.
TEST_F(Writer, ARemovableDriveThatStopsAnsweringIsLetGo) {
    const auto e = home_ / "drives" / "e";
    deferCopiesToE(true);
    ASSERT_TRUE(Devices->IsDirectWrite(1));
    CopyQueueLoaded = false;
    TThreadCopy copies;
    copies.EnableGoodCopyQueue = false;  // held: what counts is what was queued
    ASSERT_TRUE(test::WaitUntil([] { return CopyQueueLoaded.load(); }, std::chrono::seconds(20)));

    sys::faults::HoldOperations({.op = std::nullopt, .under = e.string()});
    Source->StartRecord(Source->Header);
    std::string sent;
    const auto speak = [&] {
        const auto bytes = Counting(800);
        sent.append(bytes.begin(), bytes.end());
        Send(bytes, 800);
        return Devices->HasError(1);
    };
    // A tenth of a second of sound at a time, until e is found held (a few seconds).
    test::Deadline deadline(std::chrono::seconds(60), "a drive that stopped answering held the writers");
    ASSERT_TRUE(test::WaitUntil(speak, std::chrono::seconds(30))) << "e was never put in error";
    EXPECT_GE(sys::faults::HeldSoFar(), 1u);
    EXPECT_EQ(Source->Writers[1]->QueuedBytes(), 0) << "the packets for e were kept";
    EXPECT_EQ(Devices->GetErrorCode(1), static_cast<std::int64_t>(WriterLagError));
    for (int i = 0; i < 5; ++i) speak();
    Source->SplitAndWrite(MakeClosePacket(false));
    Subsystem->Drain();  // gives up on e

    EXPECT_EQ(Source->Writers[1]->QueuedBytes(), 0) << "e still takes packets";
    EXPECT_EQ(Finished(driveC_), 1);
    ASSERT_EQ(Files().size(), 1u);
    EXPECT_TRUE(Files()[0] == sent) << "the hard disk lost sound";
    copies.FlushQueueFile();
    EXPECT_EQ(copies.PendingCount(), 1u) << "no copy for e";

    // The end does not wait for e either; the writer held there is left behind until e answers.
    Subsystem.reset();
    WriteSubsystem = nullptr;
    sys::faults::Release();
    EXPECT_TRUE(test::WaitUntil([] { return writework::Outstanding(1) == 0; }, std::chrono::seconds(20)));
}

}  // namespace
}  // namespace kv
