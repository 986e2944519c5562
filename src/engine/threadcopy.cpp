#include "engine/threadcopy.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <vector>
#include <system_error>

#include "engine/alerts.h"
#include "engine/device.h"
#include "engine/gui.h"
#include "engine/strings.h"
#include "engine/writer.h"
#include "engine/writesubsystem.h"
#include "foundation/common.h"
#include "foundation/exceptions.h"
#include "foundation/names.h"
#include "foundation/record.h"
#include "foundation/strings.h"
#include "platform/errors.h"
#include "platform/filesystem.h"
#include "platform/text.h"

namespace kv {

std::atomic<bool> CopyQueueLoaded{false};

namespace {

// "name.1", "name.2", ... are tried when the destination already holds another record.
constexpr int MaxNameVariants = 1000;
constexpr std::size_t CompareBytes = 512;

// A kill can come after a record's copies were queued and before its times were stored; the
// header still holds them. A protection set meanwhile stays.
void FinishInterrupted(const std::string& source) {
    TFileInfo header;
    if (!LoadFileInfo(header, source) || CheckFileTimes(header)) return;
    const auto before = sys::getAttributes(source);
    const bool locked = before != sys::InvalidAttributes && (before & sys::AttrReadOnly) != 0;
    if (locked) sys::setAttributes(source, before & ~sys::AttrReadOnly);
    StoreFileTimes(header, source);
    if (locked) sys::setAttributes(source, before);
}

std::uintptr_t TagOf(const TCopyOperation* operation) {
    return reinterpret_cast<std::uintptr_t>(operation);
}

bool SamePath(const char* a, const char* b) {
    if (std::tolower(static_cast<unsigned char>(a[0])) != std::tolower(static_cast<unsigned char>(b[0])))
        return false;
    return a[0] != 0 && std::strncmp(a + 1, b + 1, CopyPathSize - 1) == 0;
}

std::string FirstBytes(const std::string& path) {
    auto file = sys::File::open(path, sys::OpenMode::Read);
    if (!file) return {};
    std::string bytes(CompareBytes, '\0');
    const auto got = file.readAt(bytes.data(), bytes.size(), 0);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

// The same record when the size and the first bytes (its header) agree.
bool SameRecord(const std::string& a, const std::string& b) {
    const auto size = sys::fileSize(a);
    return size >= 0 && size == sys::fileSize(b) && FirstBytes(a) == FirstBytes(b);
}

// A piece of this record: a file no longer than the record that holds exactly its first
// bytes, left by a direct write that failed or a copy that a kill cut short.
bool PieceOfRecord(const std::string& piece, const std::string& record) {
    const auto pieceSize = sys::fileSize(piece), recordSize = sys::fileSize(record);
    if (pieceSize < 0 || recordSize < 0 || pieceSize >= recordSize) return false;
    auto a = sys::File::open(piece, sys::OpenMode::Read);
    auto b = sys::File::open(record, sys::OpenMode::Read);
    if (!a || !b) return false;
    std::vector<char> x(1 << 16), y(1 << 16);
    for (std::int64_t at = 0; at < pieceSize;) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(pieceSize - at, 1 << 16));
        if (a.readAt(x.data(), n, at) != static_cast<std::int64_t>(n) ||
            b.readAt(y.data(), n, at) != static_cast<std::int64_t>(n) ||
            std::memcmp(x.data(), y.data(), n) != 0)
            return false;
        at += static_cast<std::int64_t>(n);
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

// ---- operations and queues

TCopyOperation::TCopyOperation(const std::string& source, const std::string& destination) {
    sys::writeFixedField(Source, CopyPathSize, source);
    sys::writeFixedField(Destination, CopyPathSize, destination);
}

TCopyOperation TCopyOperation::FromRecord(const char* record) {
    TCopyOperation operation;
    std::memcpy(&operation, record, CopyRecordSize);
    return operation;
}

std::string TCopyOperation::SourcePath() const {
    return sys::fromCp1251(sys::readFixedField(Source, CopyPathSize));
}

std::string TCopyOperation::DestinationPath() const {
    return sys::fromCp1251(sys::readFixedField(Destination, CopyPathSize));
}

std::string TCopyOperation::Text() const { return SourcePath() + " -> " + DestinationPath(); }

std::string CopyOperationText(const TCopyOperation* operation) {
    return operation ? operation->Text() : std::string();
}

void TCopyQueue::Put(std::unique_ptr<TCopyOperation> operation) {
    std::lock_guard lock(Lock);
    Items.push_back(std::move(operation));
}

void TCopyQueue::PutAll(std::vector<std::unique_ptr<TCopyOperation>> operations) {
    std::lock_guard lock(Lock);
    for (auto& operation : operations) Items.push_back(std::move(operation));
}

bool TCopyQueue::TakeFirst(std::unique_ptr<TCopyOperation>& out) {
    std::lock_guard lock(Lock);
    if (Items.empty()) return false;
    out = std::move(Items.front());
    Items.pop_front();
    return true;
}

TCopyOperation* TCopyQueue::PeekLast() const {
    std::lock_guard lock(Lock);
    return Items.empty() ? nullptr : Items.back().get();
}

std::unique_ptr<TCopyOperation> TCopyQueue::Remove(const TCopyOperation* operation) {
    std::lock_guard lock(Lock);
    for (auto it = Items.begin(); it != Items.end(); ++it) {
        if (it->get() != operation) continue;
        auto owned = std::move(*it);
        Items.erase(it);
        return owned;
    }
    return nullptr;
}

bool TCopyQueue::CopiesFrom(const char* source) const {
    std::lock_guard lock(Lock);
    for (const auto& item : Items) {
        if (item && SamePath(item->Source, source)) return true;
    }
    return false;
}

std::size_t TCopyQueue::Size() const {
    std::lock_guard lock(Lock);
    return Items.size();
}

std::vector<std::string> TCopyQueue::Texts() const {
    std::lock_guard lock(Lock);
    std::vector<std::string> texts;
    for (const auto& item : Items) {
        if (item) texts.push_back(item->Text());
    }
    return texts;
}

// ---- the thread

TThreadCopy* CopyThreadObject() { return dynamic_cast<TThreadCopy*>(CopyThread.load()); }

TThreadCopy::TThreadCopy(CopyQueueHooks hooks) try
    : TThread("copy", ThreadPriority::Idle),
      QueueFile(ExeDirPath("CopyLeft.dat"), std::move(hooks), [this] { Add(nullptr); }) {
    Start();
    CopyThread = this;
} catch (const std::system_error&) {
    throw EIOError(LoadStr(EStr::CopySyncObjectError), SevCritical);
}

TThreadCopy::~TThreadCopy() {
    CopySink* self = this;
    CopyThread.compare_exchange_strong(self, nullptr);
    Terminate();
    WaitFor();
}

void TThreadCopy::OnTerminate() { Wake.Set(); }

bool TThreadCopy::Stopping() const {
    return Terminated() || (StopEvent && StopEvent->IsSet());
}

void TThreadCopy::AddCopy(const std::string& source, const std::string& destination) {
    Add(std::make_unique<TCopyOperation>(source, destination));
}

void TThreadCopy::AddCopies(const std::vector<std::pair<std::string, std::string>>& copies,
                            const std::function<void()>& durable) {
    std::vector<std::unique_ptr<TCopyOperation>> operations;
    for (const auto& [source, destination] : copies) {
        operations.push_back(std::make_unique<TCopyOperation>(source, destination));
    }
    if (!durable) {
        Queue(std::move(operations), true);
        return;
    }
    // Their records reach the disk first, then the caller marks the record, and only then
    // may the copy thread see them.
    for (const auto& operation : operations) QueueFile.Save(operation.get());
    QueueFile.WaitDurable();
    durable();
    Queue(std::move(operations), false);
}

void TThreadCopy::Add(std::unique_ptr<TCopyOperation> operation) {
    if (!operation) {
        // The request to switch the queue file off, acted on by the copy thread.
        GoodCopyQueue.Put(nullptr);
        GoodCopyCount.Release();
        return;
    }
    std::vector<std::unique_ptr<TCopyOperation>> operations;
    operations.push_back(std::move(operation));
    Queue(std::move(operations), true);
}

void TThreadCopy::Queue(std::vector<std::unique_ptr<TCopyOperation>> operations, bool save) {
    if (operations.empty()) return;
    // In the file before the copy thread can see it, so that its release finds a slot.
    if (save) {
        for (const auto& operation : operations) QueueFile.Save(operation.get());
    }
    const auto count = static_cast<std::uint32_t>(operations.size());
    Owed += operations.size();
    if (EnableGoodCopyQueue) {
        for (const auto& operation : operations) TThreadGUI::PostGoodCopyAdded(operation->Text());
        GoodCopyQueue.PutAll(std::move(operations));
        GoodCopyCount.Release(count);
    } else {
        for (const auto& operation : operations) {
            TThreadGUI::PostBadCopyAdded(operation->Text(), TagOf(operation.get()));
        }
        BadCopyQueue.PutAll(std::move(operations));
    }
}

std::size_t TThreadCopy::PendingCount() const { return Owed.load(); }

bool TThreadCopy::RestoreFromFile() {
    std::vector<std::unique_ptr<TCopyOperation>> restored;
    std::int64_t records = 0;
    if (!QueueFile.Restore(restored, records)) return false;
    const auto count = restored.size();
    std::set<std::string> sources;
    for (const auto& operation : restored) {
        if (sources.insert(operation->SourcePath()).second) FinishInterrupted(operation->SourcePath());
    }
    Queue(std::move(restored), false);  // already in their slots
    if (records > 0) {
        PostAlert(LoadStr(EStr::CopyRestored) + std::to_string(count) + LoadStr(EStr::CopyRestoredTail),
                  SevWarning);
    }
    return true;
}

void TThreadCopy::Execute() {
    if (QueueFile.On() && !RestoreFromFile()) {
        PostAlert(LoadStr(EStr::CopyFileInitError), SevError);
        QueueFile.Close();
    }
    CopyQueueLoaded = true;
    while (!Terminated()) {
        const int which = StopEvent ? WaitAny({&Wake, StopEvent, &GoodCopyCount}, Infinite)
                                    : WaitAny({&Wake, &GoodCopyCount}, Infinite);
        const int copy = StopEvent ? 2 : 1;
        if (which == 0 || (StopEvent && which == 1)) break;
        if (which != copy) {
            PostAlert(LoadStr(which < 0 ? EStr::CopyWaitError : EStr::CopyWaitUnknown), SevError);
            continue;
        }
        std::unique_ptr<TCopyOperation> operation;
        if (!GoodCopyQueue.TakeFirst(operation)) continue;
        if (!operation) {
            QueueFile.Close();
            continue;
        }
        TThreadGUI::PostGoodCopyRemoved();
        if (PerformCopyOperation(*operation)) {
            if (QueueFile.On()) QueueFile.Release(operation.get());
            operation.reset();
            --Owed;
        } else {
            // Its slot stays: a restart queues it again.
            TThreadGUI::PostBadCopyAdded(operation->Text(), TagOf(operation.get()));
            BadCopyQueue.Put(std::move(operation));
        }
    }
}

// ---- one copy

bool TThreadCopy::PerformCopyOperation(const TCopyOperation& operation) {
    bool copied = false;
    // A copy made before its record is in the queue file would be forgotten by a restart
    // after a kill, and left unmarked.
    QueueFile.WaitWritten();
    try {
        copied = CopyOnce(operation);
    } catch (...) {
    }
    TThreadGUI::PostCopyIdle();
    CopyCancel = false;
    return copied;
}

bool TThreadCopy::CopyOnce(const TCopyOperation& operation) {
    CopyCancel = false;
    const std::string source = operation.SourcePath();
    const std::string destination = operation.DestinationPath();
    if (source.empty() || destination.empty()) return false;
    if (auto* devices = StorageDevices.load(); devices && devices->HasErrorByLetter(destination[0]))
        return false;
    TThreadGUI::PostCopyCaption(operation.Text());
    PrepareCopyFolder(operation);
    if (!sys::File::open(source, sys::OpenMode::Read)) return false;

    const auto progress = [this](std::uint64_t done, std::uint64_t total) {
        return !Stopping() && TThreadGUI::CopyProgressRoutine(done, total);
    };
    // The destination is never replaced: after the clock went back an hour (autumn) another
    // record may carry the same name. The first free "name.n" takes the copy; one that holds
    // this record already (a copy made before a restart) means the work is done.
    bool retried = false;
    for (int n = 0; n < MaxNameVariants;) {
        const std::string target = n == 0 ? destination : destination + "." + std::to_string(n);
        bool replace = false;
        if (sys::fileExists(target)) {
            if (SameRecord(source, target)) {
                MarkCopied(operation, target);
                return true;
            }
            // A piece of this very record is replaced by the whole, rather than kept beside it.
            replace = PieceOfRecord(target, source);
            if (!replace) {
                ++n;
                retried = false;
                continue;
            }
        }
        bool copied = sys::copyFile(source, target, !replace, progress);
        // A volume that cannot refuse to replace (exFAT through FUSE) says so as an invalid
        // parameter; the name was free a moment ago.
        if (!copied && sys::lastError() == sys::InvalidParameter && !sys::fileExists(target))
            copied = sys::copyFile(source, target, false, progress);
        if (copied) {
            MarkCopied(operation, target);
            return true;
        }
        const auto code = sys::lastError();
        if (code == sys::FileExists && !retried) {
            retried = true;  // it appeared meanwhile: look at it once more
            continue;
        }
        ReportCopyFailure(operation, code);
        return false;
    }
    ReportCopyFailure(operation, sys::FileExists);
    return false;
}

void TThreadCopy::MarkCopied(const TCopyOperation& operation, const std::string& target) {
    const std::string source = operation.SourcePath();
    const auto attributes = sys::getAttributes(source);
    if (attributes != sys::InvalidAttributes) {
        const std::uint32_t value =
            (attributes | sys::AttrArchive) & ~static_cast<std::uint32_t>(sys::AttrNormal | sys::AttrDirectory);
        // The archive attribute lets the cleanup delete the source: not while another copy
        // of it is queued or held.
        if (!GoodCopyQueue.CopiesFrom(operation.Source) && !BadCopyQueue.CopiesFrom(operation.Source) &&
            !sys::setAttributes(source, value))
            ReportAttributesError(source);
        // A copy that was there already keeps the operator's protection.
        const auto own = sys::getAttributes(target);
        const std::uint32_t kept = own != sys::InvalidAttributes ? own & sys::AttrReadOnly : 0;
        if (!sys::setAttributes(target, value | kept)) ReportAttributesError(target);
    }
    // The copy's times carry the record's keep-until date and flags.
    if (!CopyFileTimes(source, target))
        PostAlert(LoadStr(Str::TimeSetError) + target + LoadStr(EStr::SystemSays) + sys::lastErrorText(),
                  SevWarning);
}

void TThreadCopy::ReportCopyFailure(const TCopyOperation& operation, std::uint32_t code) {
    if (code == sys::Cancelled && Stopping()) return;  // the shutdown; the file keeps it
    const std::string source = operation.SourcePath();
    const std::string destination = operation.DestinationPath();
    const std::string text = LoadStr(EStr::CopyError) + operation.Text() + LoadStr(EStr::CopySystemSays) +
                             sys::errorText(code);
    auto* devices = StorageDevices.load();
    switch (code) {
        case sys::FileNotFound:
        case sys::PathNotFound:
            if (sys::fileExists(source)) {
                PostAlert(text + LoadStr(EStr::CopyCancelledTail), SevError);
            } else {
                PostAlert(text, SevWarning);
            }
            return;
        case sys::NotReady:
            if (devices) {
                for (const char letter : {destination[0], source[0]}) {
                    const int device = devices->DeviceOfLetter(letter);
                    if ((device == 1 || device == 2) && !devices->IsReadable(device))
                        devices->SetError(device, sys::NotReady);
                }
            }
            break;
        case sys::WriteFault:
        case sys::DiskFull:
            if (devices) devices->SetErrorByLetter(destination[0], code);
            break;
        default:
            break;
    }
    PostAlert(text, SevWarning);
}

void TThreadCopy::PrepareCopyFolder(const TCopyOperation& operation) {
    const std::string destination = operation.DestinationPath();
    const auto slash = destination.rfind('\\');
    if (slash == std::string::npos || slash == 2) return;
    const std::string folder = destination.substr(0, slash);
    if (sys::folderExists(folder)) return;
    if (sys::createFolder(folder)) {
        if (!CopyFolderTimes(FolderOf(operation.SourcePath()), folder))
            PostAlert(LoadStr(EStr::CopyFolderTimesError), SevWarning);
        return;
    }
    const auto code = sys::lastError();
    if (code == sys::AlreadyExists) return;
    PostAlert(LoadStr(EStr::CopyFolderNotCreated) + folder + LoadStr(EStr::CopyFolderSystemSays) +
                  sys::errorText(code),
              SevError);
    if (auto* devices = StorageDevices.load()) devices->SetErrorByLetter(folder[0], code);
}

// ---- the copy-queue page's actions

void TThreadCopy::CopyResume(TCopyOperation* operation) {
    if (!operation) {
        PostAlert(LoadStr(EStr::CopyResumeEmpty), SevError);
        return;
    }
    auto owned = BadCopyQueue.Remove(operation);
    if (!owned) {
        PostAlert(LoadStr(EStr::CopyItemNotFound), SevError);
        return;
    }
    TThreadGUI::PostBadCopyRemoved(TagOf(operation));
    TThreadGUI::PostGoodCopyAdded(owned->Text());
    GoodCopyQueue.Put(std::move(owned));
    GoodCopyCount.Release();
}

void TThreadCopy::CopyResumeAll() {
    TakeAllHeld([this](std::unique_ptr<TCopyOperation> operation) {
        TThreadGUI::PostBadCopyRemoved(TagOf(operation.get()));
        TThreadGUI::PostGoodCopyAdded(operation->Text());
        GoodCopyQueue.Put(std::move(operation));
        GoodCopyCount.Release();
    });
}

void TThreadCopy::CopyDelete(TCopyOperation* operation) {
    if (!operation) {
        PostAlert(LoadStr(EStr::CopyDeleteEmpty), SevError);
        return;
    }
    auto owned = BadCopyQueue.Remove(operation);
    if (!owned) {
        PostAlert(LoadStr(EStr::CopyItemNotFound), SevError);
        return;
    }
    TThreadGUI::PostBadCopyRemoved(TagOf(operation));
    if (QueueFile.On()) QueueFile.Release(owned.get());
    --Owed;
}

void TThreadCopy::CopyClear() {
    TakeAllHeld([this](std::unique_ptr<TCopyOperation> operation) {
        if (QueueFile.On()) QueueFile.Release(operation.get());
        TThreadGUI::PostBadCopyRemoved(TagOf(operation.get()));
        --Owed;
    });
}

// The held operations in order, up to the last one held when called: what the copy thread
// holds back meanwhile stays for the next time.
void TThreadCopy::TakeAllHeld(const std::function<void(std::unique_ptr<TCopyOperation>)>& act) {
    const TCopyOperation* last = BadCopyQueue.PeekLast();
    if (!last) {
        PostAlert(LoadStr(EStr::CopyQueueEmpty), SevWarning);
        return;
    }
    for (;;) {
        std::unique_ptr<TCopyOperation> operation;
        if (!BadCopyQueue.TakeFirst(operation) || !operation) {
            PostAlert(LoadStr(EStr::CopyQueueNullItem), SevError);
            return;
        }
        const bool wasLast = operation.get() == last;
        act(std::move(operation));
        if (wasLast) return;
    }
}

}  // namespace kv
