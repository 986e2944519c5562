#pragma once
// How a channel's records reach the disks. Each source owns one writer per storage device
// (0 hard disk, 1 and 2 the removable drives): a queue of packets that the device's writer
// thread performs on the record file. The source decides which devices take a record at
// once, splits long records with an overlap, and keeps the list of its recent files.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/options.h"
#include "engine/queue.h"
#include "foundation/memblock.h"
#include "foundation/record.h"
#include "platform/file.h"

namespace kv {

enum class DeviceStatus : std::uint8_t {
    Pending = 0,   // the device takes the record directly and has not finished it
    Done = 1,      // finished and good; Path is the file actually written
    Deferred = 2,  // failed, or takes the record later by a copy; Path is where it goes
    Unused = 3,
};

/// The per-device outcome of one record, shared by its writers (under the source's Lock)
/// until the last one hands it to the completion thread.
struct TFileCompleteInfo {
    struct Entry {
        DeviceStatus Status = DeviceStatus::Unused;
        std::string Path;
    };
    std::array<Entry, DeviceCount> Entries;
};

enum class PacketType : std::uint8_t { Open = 1, Data = 2, Close = 3 };

/// A packet for a writer: an open (record outcome, path and start), data (the 512-byte
/// header first, then sound), or a close.
struct TIOPacket : TMemBlock {
    TIOPacket(PacketType type, std::uint32_t size) : TMemBlock(size), Type(type) {}
    PacketType Type;
    // Open (its data, when there is any, is the record's 512-byte header):
    std::shared_ptr<TFileCompleteInfo> Info;
    std::string Path;
    // Open: the record's start. Data: the moment its first byte was recorded, where a record
    // that lost its file goes on from.
    TDateTime Start = 0;
    // Close: cut the silent tail that the detector's stop delay left. Only a record that
    // ended on the falling edge has one; a split or a shutdown ends in real sound.
    bool TrimTail = false;
};

struct THistoryItem {
    TDateTime Start = 0;
    TDateTime End = 0;  // 0 while the record is open
    std::string FileName;
};

/// A source's recent files, written by the hard-disk writer and read by the windows and
/// the storage devices.
class THistoryList {
public:
    std::mutex Lock;
    std::deque<THistoryItem> Items;  // oldest first; touch only under Lock
};

class TWriteFileSync3;

class TWriteFileSync {
public:
    TWriteFileSync(TWriteFileSync3* owner, int device, THistoryList* history);
    /// Discards what is queued and closes an open file unchanged.
    ~TWriteFileSync();
    TWriteFileSync(const TWriteFileSync&) = delete;
    TWriteFileSync& operator=(const TWriteFileSync&) = delete;

    /// Queues a packet and announces it to the device's writer thread. While the device's
    /// packets are let go (a removable drive that stopped answering), the packet is dropped
    /// and the record it opens is left to a deferred copy.
    void Put(std::unique_ptr<TIOPacket> packet);
    /// The next queued packet, without waiting (the writer thread).
    std::unique_ptr<TIOPacket> TakePacket();
    /// Performs a packet on the file (the writer thread).
    void ProcessPacket(std::unique_ptr<TIOPacket> packet);
    /// Finishes this device's part of the open record.
    void Complete(bool ok, bool trimTail);
    bool HasOpenRecord() const { return StatusEntry != nullptr; }
    /// Lets the queued packets go and leaves every record they or the writer's open file
    /// were to take to a deferred copy (any thread; the device's announce lock is held).
    /// Returns the packets let go.
    std::int64_t LetGoLocked();
    /// Bytes queued and not yet taken by the writer thread.
    std::int64_t QueuedBytes() const { return Queued.load(); }

    std::string FallbackRoot = "c:";
    std::atomic<std::int32_t> TailTrim{0};  // 0 or negative, bytes
    std::atomic<int> Source{0};
    const int Device;
    /// The writer thread is performing one of this writer's packets.
    std::atomic<bool> Busy{false};
    /// The source went while the writer thread was held in a packet of this writer by a
    /// drive that stopped answering: the writer was left behind, and touches nothing of its
    /// source any more. Set under the source's lock.
    std::atomic<bool> Orphaned{false};

private:
    void Open(TIOPacket& packet);
    void Write(TIOPacket& packet);
    void EmergencySplit(const TIOPacket& packet);
    /// Remembers, on the hard disk, that the open record lost its file.
    void Suspend();
    void GiveUpContinuation(bool failedHeader);
    /// A hard-disk record whose file was lost while the disk was full or failing goes on in a
    /// new file once the disk takes files again; false while it does not.
    bool Resume(const TIOPacket& packet);
    /// The entry of this device in info is left to a deferred copy, unless the writer already
    /// finished it; the last device hands the record on. Under the source's lock.
    void ReleaseLocked(const std::shared_ptr<TFileCompleteInfo>& info);
    /// A record of entries like base's for the removable drives that take theirs later.
    std::shared_ptr<TFileCompleteInfo> Continuation(const std::array<TFileCompleteInfo::Entry, DeviceCount>& base);
    bool CreateFolderFor(std::string& path);
    bool OpenOnHardDisk(const TIOPacket& packet);
    sys::File CreateRecordFile(const TIOPacket& packet);

    TQueue<TIOPacket> Queue;
    std::atomic<std::int64_t> Queued{0};
    THistoryList* History;
    TWriteFileSync3* Owner;
    const std::shared_ptr<std::mutex> OwnerLock;  // the source's Lock, which may outlive it
    sys::File File;
    std::string FileName;
    std::shared_ptr<TFileCompleteInfo> StatusEntry;
    std::int64_t DataWritten = 0;  // bytes in the open file, its header included
    // The open record's header as it was sent, to go on from when the disk fails.
    std::array<std::uint8_t, HeaderSize> HeaderBytes{};
    bool HaveHeader = false;
    // The hard disk lost the open record's file: the record goes on when the disk does,
    // with the removable drives' entries of the record it continues.
    bool Suspended = false;
    std::array<TFileCompleteInfo::Entry, DeviceCount> SuspendedEntries{};
};

class TWriteFileSync3 {
public:
    TWriteFileSync3();
    ~TWriteFileSync3();
    TWriteFileSync3(const TWriteFileSync3&) = delete;
    TWriteFileSync3& operator=(const TWriteFileSync3&) = delete;

    /// Opens a new record on the devices that take it directly (fetch thread).
    void StartRecord(const TFileInfo& header);
    /// Passes a data or close packet on, splitting the record when due (fetch thread).
    void SplitAndWrite(std::unique_ptr<TIOPacket> packet);
    /// A copy of the packet to every directly written device.
    void Broadcast(std::unique_ptr<TIOPacket> packet);
    /// Ends the open record where it stands, without cutting a tail (shutdown, re-open).
    void CloseRecord();

    /// Guards the TFileCompleteInfo of the current record; shared with the writers, since a
    /// writer held by a drive that stopped answering may outlive its source.
    const std::shared_ptr<std::mutex> Lock = std::make_shared<std::mutex>();
    /// The next record's header. The main thread changes its texts and days to keep while
    /// the fetch thread starts records from it: both touch it under HeaderLock.
    std::mutex HeaderLock;
    TFileInfo Header;
    /// A copy of Header for a record that starts at start (fetch thread).
    TFileInfo NextHeader(double start);
    THistoryList History;
    std::vector<std::uint8_t> OverlapBuffer;
    std::int64_t OverlapSize = 0;
    std::int64_t OverlapFill = 0;
    bool SplitOn = false;
    std::int64_t SplitSize = 0;
    std::int64_t BytesInFile = 0;
    std::array<std::unique_ptr<TWriteFileSync>, DeviceCount> Writers;
    std::array<bool, DeviceCount> Direct{};
    bool RecordOpen = false;
};

/// Tells the operator that a record's attributes could not be set (the last error says why).
void ReportAttributesError(const std::string& path);
/// A data packet holding a copy of bytes.
std::unique_ptr<TIOPacket> MakeDataPacket(const std::uint8_t* data, std::size_t size);
std::unique_ptr<TIOPacket> MakeClosePacket(bool trimTail);

}  // namespace kv
