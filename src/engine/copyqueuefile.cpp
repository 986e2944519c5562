// CopyLeft.dat: what the copy queue still owes, one 520-byte record per operation.
//
// A kill or a power cut at any moment must leave a file the next start can read whole:
// - the restore writes the compacted file under another name and lets it take the old one's
//   place only when whole and synced;
// - the file grows by whole free records before a record is written into the new slot;
// - a record is filled tail first and its first byte last, each made durable before the
//   next, so a slot is either free or whole; freeing changes the first byte only.
#include <algorithm>
#include <cstring>

#include "engine/alerts.h"
#include "engine/strings.h"
#include "engine/threadcopy.h"
#include "foundation/exceptions.h"
#include "platform/errors.h"
#include "platform/filesystem.h"
#include "platform/station.h"
#include "platform/text.h"

namespace kv {

namespace {

std::int64_t OffsetOf(std::int64_t slot) { return slot * static_cast<std::int64_t>(CopyRecordSize); }

bool Terminated(const char* field) { return std::memchr(field, 0, CopyPathSize) != nullptr; }

// A path from the file is outside input: it must be a station path on a configured drive that
// stays on that drive. A removable drive may not answer while the station starts, so a path on
// one is judged by its form alone; the copy itself refuses a link on the way, as every
// operation on a station path does.
bool StaysOnItsDrive(const std::string& path) {
    if (!sys::isStationPath(path)) return false;
    const auto* drive = sys::Machine::current().drive(path[0]);
    if (!drive) return false;
    if (drive->type != sys::DriveType::Removable) return sys::resolvePath(path).has_value();
    for (std::size_t begin = 3; begin <= path.size();) {
        std::size_t end = path.find_first_of("\\/", begin);
        if (end == std::string::npos) end = path.size();
        const std::string_view part(path.data() + begin, end - begin);
        if (part == ".." || part.find(':') != std::string_view::npos) return false;
        begin = end + 1;
    }
    return true;
}

}  // namespace

class TCopyQueueFile::Writer : public TThread {
public:
    explicit Writer(TCopyQueueFile& file) : TThread("copyqueue", ThreadPriority::Normal), File(file) {}
    ~Writer() override {
        Terminate();
        WaitFor();
    }

protected:
    void Execute() override { File.RunWriter(); }
    void OnTerminate() override {
        {
            std::lock_guard lock(File.WriterLock);
            File.WriterStop = true;
        }
        File.WriterWake.notify_all();
    }

private:
    TCopyQueueFile& File;
};

TCopyQueueFile::TCopyQueueFile(std::string path, CopyQueueHooks hooks, std::function<void()> switchOff)
    : QueueFileName(std::move(path)), Hooks(std::move(hooks)), SwitchOff(std::move(switchOff)) {}

TCopyQueueFile::~TCopyQueueFile() {
    WriterThread.reset();  // takes every job still queued before it ends
    if (Handle) Handle.close();
}

void TCopyQueueFile::Step(int step) const {
    if (Hooks.restoreStep) Hooks.restoreStep(step);
}

void TCopyQueueFile::KeepAside() {
    // The next start must not read it again, but a person may want to.
    sys::copyFile(QueueFileName, QueueFileName + ".bak", false);
}

void TCopyQueueFile::ReadOld(std::vector<std::unique_ptr<TCopyOperation>>& restored,
                             std::int64_t& records) {
    records = 0;
    auto file = sys::File::open(QueueFileName, sys::OpenMode::Read);
    if (!file) {
        const auto code = sys::lastError();
        PostAlert(LoadStr(EStr::CopyRestoreError), SevError);
        if (code != sys::FileNotFound && sys::fileExists(QueueFileName)) KeepAside();
        return;
    }
    const std::int64_t size = file.size();
    if (size < 0) {
        PostAlert(LoadStr(EStr::CopyFileSizeError), SevError);
        file.close();
        KeepAside();
        return;
    }
    if (size % static_cast<std::int64_t>(CopyRecordSize) != 0) {
        PostAlert(LoadStr(EStr::CopyFileBadLength), SevError);
        file.close();
        KeepAside();
        return;
    }
    std::vector<char> bytes(static_cast<std::size_t>(size));
    if (size > 0 && file.readAt(bytes.data(), bytes.size(), 0) != size) {
        PostAlert(LoadStr(EStr::CopyFileReadError) + sys::lastErrorText(), SevError);
        file.close();
        KeepAside();
        return;
    }
    file.close();
    records = size / static_cast<std::int64_t>(CopyRecordSize);
    for (std::int64_t i = 0; i < records; ++i) {
        const char* record = bytes.data() + OffsetOf(i);
        if (record[0] == 0) continue;
        auto operation = std::make_unique<TCopyOperation>(TCopyOperation::FromRecord(record));
        const bool whole = Terminated(operation->Source) && Terminated(operation->Destination);
        if (!whole || !StaysOnItsDrive(operation->SourcePath()) ||
            !StaysOnItsDrive(operation->DestinationPath())) {
            PostAlert(LoadStr(EStr::CopyRecordRejected) + operation->Text(), SevError);
            continue;
        }
        restored.push_back(std::move(operation));
    }
}

bool TCopyQueueFile::Restore(std::vector<std::unique_ptr<TCopyOperation>>& restored,
                             std::int64_t& records) {
    Step(RestoreStarted);
    ReadOld(restored, records);
    Step(RestoreRead);

    const std::string temporary = QueueFileName + ".new";
    std::vector<char> bytes(restored.size() * CopyRecordSize);
    for (std::size_t i = 0; i < restored.size(); ++i) {
        std::memcpy(bytes.data() + i * CopyRecordSize, restored[i].get(), CopyRecordSize);
    }
    bool ok = false;
    {
        auto file = sys::File::open(temporary, sys::OpenMode::CreateAlways);
        ok = file && file.write(bytes.data(), bytes.size()) && file.sync() && file.close();
    }
    if (ok) Step(RestoreWritten);
    ok = ok && sys::copyFile(temporary, QueueFileName, false);
    if (ok) Handle = sys::File::open(QueueFileName, sys::OpenMode::ReadWrite);
    if (!ok || !Handle) {
        PostAlert(LoadStr(EStr::CopyFileOpenError) + sys::lastErrorText(), SevError);
        sys::deleteFile(temporary);
        {
            std::lock_guard lock(SlotLock);
            State = FileState::Off;
            Unsaved.clear();
        }
        StateChanged.notify_all();
        return false;
    }
    sys::deleteFile(temporary);
    Step(RestoreReplaced);

    FileRecords = static_cast<std::int64_t>(restored.size());
    WriterThread = std::make_unique<Writer>(*this);
    WriterThread->Start();
    {
        std::lock_guard lock(WriterLock);
        WriterRunning = true;
    }
    std::vector<const TCopyOperation*> failed;
    {
        std::lock_guard lock(SlotLock);
        for (const auto& operation : restored) TakeSlotLocked(operation.get());
        State = FileState::Open;
        // What was queued while the restore ran goes behind the restored records.
        for (const auto* operation : Unsaved) {
            if (!Enqueue(TakeSlotLocked(operation), *operation, true)) failed.push_back(operation);
        }
        Unsaved.clear();
    }
    StateChanged.notify_all();
    if (!failed.empty()) CannotWrite();
    return true;
}

std::int64_t TCopyQueueFile::TakeSlotLocked(const TCopyOperation* operation) {
    std::int64_t slot;
    if (FreeSlots.empty()) {
        slot = static_cast<std::int64_t>(QueueFileSlots.size());
        QueueFileSlots.push_back(operation);
    } else {
        slot = *FreeSlots.begin();
        FreeSlots.erase(FreeSlots.begin());
        QueueFileSlots[static_cast<std::size_t>(slot)] = operation;
    }
    SlotIndex[operation] = slot;
    return slot;
}

bool TCopyQueueFile::Enqueue(std::int64_t slot, const TCopyOperation& operation, bool fill) {
    try {
        Job job;
        job.slot = slot;
        job.fill = fill;
        std::memcpy(job.bytes.data(), &operation, CopyRecordSize);
        if (!fill) job.bytes[0] = 0;
        {
            std::lock_guard lock(WriterLock);
            if (WriterFailed) return true;  // already reported; the file is being switched off
            job.seq = ++JobsQueued;
            Jobs.push_back(job);
        }
        WriterWake.notify_one();
        return true;
    } catch (...) {
        return false;
    }
}

void TCopyQueueFile::CannotWrite() {
    PostAlert(LoadStr(EStr::CopyFileWriteError), SevError);
    CloseCopyLeft();
}

void TCopyQueueFile::SaveOperation(const TCopyOperation* operation) {
    bool ok = true;
    {
        std::lock_guard lock(SlotLock);
        switch (State.load()) {
            case FileState::Pending:
                Unsaved.push_back(operation);
                break;
            case FileState::Open:
                ok = Enqueue(TakeSlotLocked(operation), *operation, true);
                break;
            case FileState::Off:
                break;
        }
    }
    if (!ok) CannotWrite();
}

void TCopyQueueFile::ReleaseOperation(const TCopyOperation* operation) {
    bool ok = true, missing = false;
    {
        std::lock_guard lock(SlotLock);
        switch (State.load()) {
            case FileState::Pending: {
                const auto it = std::find(Unsaved.begin(), Unsaved.end(), operation);
                if (it == Unsaved.end()) {
                    missing = true;
                } else {
                    Unsaved.erase(it);
                }
                break;
            }
            case FileState::Open: {
                const auto it = SlotIndex.find(operation);
                if (it == SlotIndex.end()) {
                    missing = true;
                    break;
                }
                const std::int64_t slot = it->second;
                SlotIndex.erase(it);
                QueueFileSlots[static_cast<std::size_t>(slot)] = nullptr;
                FreeSlots.insert(slot);
                ok = Enqueue(slot, *operation, false);
                break;
            }
            case FileState::Off:
                break;
        }
    }
    if (missing) PostAlert(LoadStr(EStr::CopyReleaseMissing), SevError);
    if (!ok) CannotWrite();
}

void TCopyQueueFile::CloseCopyLeft() {
    {
        std::lock_guard lock(SlotLock);
        State = FileState::Off;
        Unsaved.clear();
    }
    StateChanged.notify_all();
    {
        std::lock_guard lock(WriterLock);
        WriterFailed = true;
        Jobs.clear();
    }
    WriterWake.notify_all();
    WriterIdle.notify_all();
}

void TCopyQueueFile::Flush() {
    std::unique_lock lock(WriterLock);
    WriterIdle.wait(lock, [&] { return WriterFailed || !WriterRunning || (Jobs.empty() && !WriterBusy); });
}

void TCopyQueueFile::WaitWritten() {
    std::unique_lock lock(WriterLock);
    const std::uint64_t target = JobsQueued;
    if (JobsDurable >= target) return;
    DurableWanted = std::max(DurableWanted, target);
    WriterWake.notify_one();
    WriterIdle.wait(lock, [&] { return WriterFailed || !WriterRunning || JobsDurable >= target; });
}

void TCopyQueueFile::WaitDurable() {
    {
        std::unique_lock lock(SlotLock);
        StateChanged.wait(lock, [&] { return State.load() != FileState::Pending; });
    }
    WaitWritten();
}

std::int64_t TCopyQueueFile::SlotOf(const TCopyOperation* operation) const {
    std::lock_guard lock(SlotLock);
    const auto it = SlotIndex.find(operation);
    return it == SlotIndex.end() ? -1 : it->second;
}

void TCopyQueueFile::RunWriter() {
    std::unique_lock lock(WriterLock);
    for (;;) {
        WriterWake.wait(lock, [&] { return !Jobs.empty() || WriterStop || WriterFailed; });
        if (WriterFailed) {
            // Switched off: the file is closed and stays closed.
            if (Handle) {
                lock.unlock();
                Handle.close();
                lock.lock();
            }
            if (WriterStop) return;
            WriterIdle.notify_all();
            WriterWake.wait(lock, [&] { return WriterStop; });
            return;
        }
        if (Jobs.empty()) {
            if (WriterStop) return;
            continue;
        }
        const Job job = Jobs.front();
        Jobs.pop_front();
        WriterBusy = true;
        lock.unlock();
        bool ok = WriteJob(job);
        lock.lock();
        if (ok && (Jobs.empty() || DurableWanted >= job.seq)) {
            // A batch is over, or a copy waits for this record: make it durable before anyone
            // is told it is written.
            lock.unlock();
            ok = SyncIfDirty();
            lock.lock();
            if (ok) {
                JobsDurable = job.seq;
                WriterIdle.notify_all();
            }
        }
        WriterBusy = false;
        if (!ok) {
            const auto code = sys::lastError();
            WriterFailed = true;
            Jobs.clear();
            lock.unlock();
            PostAlert(LoadStr(EStr::CopyFileIoError) + sys::errorText(code), SevError);
            SwitchOff();
            lock.lock();
        }
        if (Jobs.empty()) WriterIdle.notify_all();
    }
}

bool TCopyQueueFile::SyncIfDirty() {
    if (!Dirty) return true;
    Dirty = false;
    return Handle.sync();
}

bool TCopyQueueFile::WriteJob(const Job& job) {
    if (Hooks.beforeRecordWrite) Hooks.beforeRecordWrite();
    const std::int64_t offset = OffsetOf(job.slot);
    if (job.slot >= FileRecords) {
        // Whole free records first: a length that is not a multiple of a record would make
        // the next start ignore the file.
        if (!Handle.truncate(OffsetOf(job.slot + 1))) return false;
        FileRecords = job.slot + 1;
        Dirty = true;
    }
    if (!job.fill) {
        // The rest of the record is already the operation's own: only the first byte changes.
        Dirty = true;
        return Handle.writeAt(job.bytes.data(), CopyRecordSize, offset);
    }
    // Whatever freed this slot must be on the disk before its tail changes.
    if (!SyncIfDirty()) return false;
    if (!Handle.writeAt(job.bytes.data() + 1, CopyRecordSize - 1, offset + 1) || !Handle.sync())
        return false;
    Dirty = true;
    return Handle.writeAt(job.bytes.data(), 1, offset);
}

}  // namespace kv
