#pragma once
// The deferred copy queue: records that a storage device did not take at once reach it later
// by file copy. The copy thread works off the copy queue in order; a copy that fails waits in
// the held list until the operator or the next disk change sends it back. Every queued or
// held operation also owns a 520-byte record in CopyLeft.dat in the station folder, so that
// a restart loses nothing.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/copysink.h"
#include "engine/sync.h"
#include "engine/thread.h"
#include "platform/file.h"

namespace kv {

constexpr std::size_t CopyPathSize = 260;
constexpr std::size_t CopyRecordSize = 2 * CopyPathSize;

/// One copy: two NUL-terminated Windows-1251 paths, the same 520 bytes in memory and in the
/// queue file. A first byte of 0 is an empty operation (a free slot in the file).
struct TCopyOperation {
    char Source[CopyPathSize] = {};
    char Destination[CopyPathSize] = {};

    TCopyOperation() = default;
    /// From two paths in UTF-8; each is cut to what fits its field.
    TCopyOperation(const std::string& source, const std::string& destination);
    /// From a record of the queue file.
    static TCopyOperation FromRecord(const char* record);

    std::string SourcePath() const;  // UTF-8
    std::string DestinationPath() const;
    /// "source -> destination", as the copy-queue page shows it.
    std::string Text() const;
};
static_assert(sizeof(TCopyOperation) == CopyRecordSize);

/// The operation's text, also for a null operation ("").
std::string CopyOperationText(const TCopyOperation* operation);

/// A list of operations under its own lock, in insertion order; it owns what it holds.
class TCopyQueue {
public:
    void Put(std::unique_ptr<TCopyOperation> operation);
    /// Several at once, so that another thread sees all of them or none.
    void PutAll(std::vector<std::unique_ptr<TCopyOperation>> operations);
    /// False when the list is empty; else the first entry (which may be null) is moved out.
    bool TakeFirst(std::unique_ptr<TCopyOperation>& out);
    /// The first operation to the drive of letter (either case), moved out; false when none.
    bool TakeFirstTo(char letter, std::unique_ptr<TCopyOperation>& out);
    /// The drive letter of each entry's destination, in order (lower case).
    std::vector<char> DestinationLetters() const;
    /// Takes out, in order, the entries that take says yes to.
    std::vector<std::unique_ptr<TCopyOperation>> TakeIf(const std::function<bool(const TCopyOperation&)>& take);
    /// The last entry, null when empty.
    TCopyOperation* PeekLast() const;
    /// Takes a given operation out; null when it is not in the list.
    std::unique_ptr<TCopyOperation> Remove(const TCopyOperation* operation);
    /// True when an entry copies from the same file (drive letters in any case).
    bool CopiesFrom(const char* source) const;
    std::size_t Size() const;
    /// The entries' texts, in order (the held list is saved from them).
    std::vector<std::string> Texts() const;

private:
    mutable std::mutex Lock;
    std::deque<std::unique_ptr<TCopyOperation>> Items;
};

/// Ways for tests and benchmarks to slow the queue file down or stop at a step of the restore.
struct CopyQueueHooks {
    /// Called by the writer of the queue file before each record it writes.
    std::function<void()> beforeRecordWrite;
    /// Called by the restore after each of its steps (RestoreStep).
    std::function<void(int step)> restoreStep;
};

enum RestoreStep : int {
    RestoreStarted = 0,
    RestoreRead = 1,      // the old file has been read (or was found missing or unusable)
    RestoreWritten = 2,   // the compacted records are on the disk under a temporary name
    RestoreReplaced = 3,  // the compacted file has taken the old one's place
};

/// CopyLeft.dat: one 520-byte record per operation, slot i at offset i x 520. Records are
/// written by a thread of its own, so that queueing never waits for the disk. Until the
/// restore has put the file in place, saved operations wait in memory and are written then.
class TCopyQueueFile {
public:
    TCopyQueueFile(std::string path, CopyQueueHooks hooks, std::function<void()> switchOff);
    /// Writes what is still queued, then closes the file.
    ~TCopyQueueFile();
    TCopyQueueFile(const TCopyQueueFile&) = delete;
    TCopyQueueFile& operator=(const TCopyQueueFile&) = delete;

    /// Reads the file left by the last run (records: its number of records) and puts a
    /// compacted one in its place, holding the operations read and then those saved meanwhile.
    /// False, reported, when the new file cannot be made; the file is then off.
    bool Restore(std::vector<std::unique_ptr<TCopyOperation>>& restored, std::int64_t& records);
    /// Gives the operation the first free slot and queues its record.
    void SaveOperation(const TCopyOperation* operation);
    /// Frees the operation's slot and queues the empty record.
    void ReleaseOperation(const TCopyOperation* operation);
    /// Switches the file off for good: nothing more is written and the file is closed.
    void CloseCopyLeft();
    bool On() const { return State.load() != FileState::Off; }
    /// Waits until every record queued so far is on the disk (or the file is off).
    void Flush();
    /// Waits until the records queued before this call are on the disk (or the file is off);
    /// records queued meanwhile are not waited for, so a steady stream cannot hold it up.
    void WaitWritten();
    /// As WaitWritten, but before the restore has put the file in place it first waits for
    /// that: an operation saved meanwhile is only in memory until then.
    void WaitDurable();
    /// Slot of an operation, -1 when it has none (tests).
    std::int64_t SlotOf(const TCopyOperation* operation) const;

private:
    enum class FileState { Pending, Open, Off };
    struct Job {
        std::int64_t slot = 0;
        bool fill = false;  // a record to fill; else the slot becomes free
        std::uint64_t seq = 0;  // its place in the order the jobs were queued
        std::array<char, CopyRecordSize> bytes{};
    };
    class Writer;

    bool Enqueue(std::int64_t slot, const TCopyOperation& operation, bool fill);
    void CannotWrite();
    std::int64_t TakeSlotLocked(const TCopyOperation* operation);
    void ReadOld(std::vector<std::unique_ptr<TCopyOperation>>& restored, std::int64_t& records);
    void KeepAside();
    void Step(int step) const;
    // The writer's side.
    void RunWriter();
    bool WriteJob(const Job& job);
    bool SyncIfDirty();

    const std::string QueueFileName;
    const CopyQueueHooks Hooks;
    const std::function<void()> SwitchOff;
    std::atomic<FileState> State{FileState::Pending};

    mutable std::mutex SlotLock;  // the slot table and the operations saved before the restore
    std::vector<const TCopyOperation*> QueueFileSlots;
    std::map<const TCopyOperation*, std::int64_t> SlotIndex;
    std::set<std::int64_t> FreeSlots;
    std::vector<const TCopyOperation*> Unsaved;
    std::condition_variable StateChanged;  // the file leaves Pending

    std::mutex WriterLock;  // the jobs and the file, which only the writer touches once open
    std::condition_variable WriterWake, WriterIdle;
    std::deque<Job> Jobs;
    bool WriterBusy = false, WriterStop = false, WriterFailed = false, WriterRunning = false;
    // Jobs queued, jobs written and synced, and the job that someone waits to be synced.
    std::uint64_t JobsQueued = 0, JobsDurable = 0, DurableWanted = 0;
    sys::File Handle;
    std::int64_t FileRecords = 0;  // records the file's length holds
    bool Dirty = false;
    std::unique_ptr<Writer> WriterThread;
};

/// The copy thread. One exists, published as CopyThread from its construction on. It restores
/// the queue file; the copies themselves are made by one worker per destination drive, each
/// taking the queue's operations for its drive in order, so that a drive that does not answer
/// holds up its own copies only.
class TThreadCopy : public TThread, public CopySink {
public:
    /// Starts the thread, which first restores the queue file. Throws EIOError (severity 5)
    /// when its semaphore cannot be made.
    explicit TThreadCopy(CopyQueueHooks hooks = {});
    /// Ends the thread and its workers (a copy in progress is cancelled and stays queued in
    /// the file), writes what the queue file still lacks and deletes the operations. A worker
    /// held by a drive that does not answer is waited for StopLimit only; it is left behind,
    /// and what it had not done stays in the queue file for the next start.
    ~TThreadCopy() override;

    static constexpr std::chrono::milliseconds StopLimit{3000};
    /// Workers left behind by a stop that have not ended yet; those that have are let go.
    static std::size_t WorkersLeftRunning();

    void AddCopy(const std::string& source, const std::string& destination) override;
    void AddCopies(const std::vector<std::pair<std::string, std::string>>& copies,
                   const std::function<void()>& durable = {}) override;
    /// Queues an operation (null: switch the queue file off).
    void Add(std::unique_ptr<TCopyOperation> operation);

    // The copy-queue page's actions, on the main thread; an operation is the tag it was shown with.
    void CopyResume(TCopyOperation* operation);
    void CopyResumeAll();
    void CopyDelete(TCopyOperation* operation);
    void CopyClear();
    /// On the main thread, every second: the held operations that wait only because their
    /// drive was in error go back to copying once it is not, as after a disk change.
    void ResumeClearedDrives();

    /// New operations go to the copy queue (true) or wait in the held list.
    std::atomic<bool> EnableGoodCopyQueue{true};
    bool QueueFileOn() const;
    /// Operations queued, held, or being copied.
    std::size_t PendingCount() const;
    std::vector<std::string> HeldTexts() const;
    /// Waits until the records queued so far are in the queue file.
    void FlushQueueFile();
    std::int64_t SlotOf(const TCopyOperation* operation) const;

protected:
    void Execute() override;
    void OnTerminate() override;

private:
    struct Shared;
    class Worker;
    using Operations = std::vector<std::unique_ptr<TCopyOperation>>;

    void Queue(Operations operations, bool save);
    bool RestoreFromFile();
    /// Puts operations taken from the held list into the copy queue.
    void Resume(Operations operations);
    /// Takes the held operations in order, up to the last one held when called.
    Operations TakeAllHeld();
    /// Under WorkersLock: one count for the worker of each letter, made when missing.
    void WakeWorkersLocked(const std::vector<char>& letters);

    std::shared_ptr<Shared> Core;
    Event Wake{Event::Reset::Manual};
    std::mutex WorkersLock;  // before Core's own lock
    std::map<char, std::shared_ptr<Worker>> Workers;
    bool Loaded = false;  // the restore is done: workers may copy
};

/// Set once the copy thread has restored the queue file (the close query reads it).
extern std::atomic<bool> CopyQueueLoaded;

/// The copy thread as the copy-queue page needs it; null when there is none.
TThreadCopy* CopyThreadObject();

}  // namespace kv
