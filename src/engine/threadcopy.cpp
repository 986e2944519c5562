#include "engine/threadcopy.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <shared_mutex>
#include <system_error>
#include <vector>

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

char DriveLetter(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The drive whose worker makes the copy.
char DriveOf(const TCopyOperation& operation) { return DriveLetter(operation.Destination[0]); }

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

bool TCopyQueue::TakeFirstTo(char letter, std::unique_ptr<TCopyOperation>& out) {
    std::lock_guard lock(Lock);
    for (auto it = Items.begin(); it != Items.end(); ++it) {
        if (!*it || DriveOf(**it) != DriveLetter(letter)) continue;
        out = std::move(*it);
        Items.erase(it);
        return true;
    }
    return false;
}

std::vector<char> TCopyQueue::DestinationLetters() const {
    std::lock_guard lock(Lock);
    std::vector<char> letters;
    for (const auto& item : Items) {
        if (item) letters.push_back(DriveOf(*item));
    }
    return letters;
}

std::vector<std::unique_ptr<TCopyOperation>> TCopyQueue::TakeIf(
    const std::function<bool(const TCopyOperation&)>& take) {
    std::lock_guard lock(Lock);
    std::vector<std::unique_ptr<TCopyOperation>> taken;
    for (auto it = Items.begin(); it != Items.end();) {
        if (*it && take(**it)) {
            taken.push_back(std::move(*it));
            it = Items.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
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


// ---- what the copy thread and its workers share

// A worker left behind at shutdown keeps this alive with its own reference, so nothing it
// touches goes away under it. Once Abandoned is set it touches nothing outside it either: the
// storage devices only under Outside, which the shutdown takes before it lets them go.
struct TThreadCopy::Shared {
    enum class Outcome { Copied, Failed, DriveInError };

    explicit Shared(CopyQueueHooks hooks)
        : QueueFile(ExeDirPath("CopyLeft.dat"), std::move(hooks), [this] { SwitchOffRequests.Release(); }) {}

    TCopyQueue GoodCopyQueue;
    TCopyQueue BadCopyQueue;
    Semaphore SwitchOffRequests;  // the queue file failed: the copy thread closes it
    TCopyQueueFile QueueFile;

    // Moves between the two lists and the copies under way, as one step: a copy that ends
    // archives its source only when no other copy of it is queued, under way or held.
    mutable std::mutex Lock;
    std::vector<const TCopyOperation*> Copying;
    std::set<const TCopyOperation*> WaitingForDrive;  // held only because the drive was in error
    std::set<std::string> Unfinished;                  // restored sources whose times may be missing
    std::set<std::string> Finishing;                   // and those a worker is finishing now
    std::condition_variable FinishingEnded;

    // Operations queued, held or being copied, in one count: it goes up before an operation
    // shows in a list and down once the operation is done or deleted. A sum of the lists'
    // sizes and the copies under way, read one after the other, can miss the one moving from
    // a worker into the held list.
    std::atomic<std::size_t> Owed{0};

    std::atomic<bool> Stop{false};
    Event Stopped{Event::Reset::Manual};
    std::atomic<bool> Abandoned{false};
    std::shared_timed_mutex Outside;

    // The copy-queue page shows one copy: the one begun last of those under way. Its progress
    // is posted and the operator's cancel is meant for it.
    std::mutex CaptionLock;
    std::vector<std::pair<const void*, std::string>> Showing;

    Outcome Perform(const void* worker, const TCopyOperation& operation);
    /// The copies under way are cancelled and the workers end.
    void RequestStop() {
        {
            std::lock_guard lock(Lock);
            Stop = true;
        }
        Stopped.Set();
        FinishingEnded.notify_all();
    }

private:
    void FinishRestored(const std::string& source);
    bool CopyOnce(const void* worker, const TCopyOperation& operation, bool& driveInError);
    void PrepareCopyFolder(const TCopyOperation& operation);
    void MarkCopied(const TCopyOperation& operation, const std::string& target);
    void ReportCopyFailure(const TCopyOperation& operation, std::uint32_t code);
    void Say(const std::string& text, int severity) {
        if (!Abandoned) PostAlert(text, static_cast<std::int8_t>(severity));
    }
    template <class F>
    void WithDevices(F&& f) {
        std::shared_lock gate(Outside);
        if (Abandoned) return;
        if (auto* devices = StorageDevices.load()) f(*devices);
    }
    void ShowCopy(const void* worker, const std::string& text);
    void EndCopy(const void* worker);
    bool Shown(const void* worker);
};

void TThreadCopy::Shared::ShowCopy(const void* worker, const std::string& text) {
    std::lock_guard lock(CaptionLock);
    if (Abandoned) return;
    Showing.emplace_back(worker, text);
    CopyCancel = false;
    TThreadGUI::PostCopyCaption(text);
}

void TThreadCopy::Shared::EndCopy(const void* worker) {
    std::lock_guard lock(CaptionLock);
    if (Abandoned) return;
    const auto it = std::find_if(Showing.begin(), Showing.end(), [&](const auto& s) { return s.first == worker; });
    if (it == Showing.end()) {
        if (Showing.empty()) TThreadGUI::PostCopyIdle();
        return;
    }
    const bool wasShown = it + 1 == Showing.end();
    Showing.erase(it);
    if (Showing.empty()) {
        CopyCancel = false;
        TThreadGUI::PostCopyIdle();
    } else if (wasShown) {
        // Another copy is still under way: the page shows that one.
        CopyCancel = false;
        TThreadGUI::PostCopyCaption(Showing.back().second);
    }
}

bool TThreadCopy::Shared::Shown(const void* worker) {
    std::lock_guard lock(CaptionLock);
    return !Showing.empty() && Showing.back().first == worker;
}

// ---- one copy

TThreadCopy::Shared::Outcome TThreadCopy::Shared::Perform(const void* worker, const TCopyOperation& operation) {
    // A copy made before its record is in the queue file would be forgotten by a restart
    // after a kill, and left unmarked.
    QueueFile.WaitWritten();
    FinishRestored(operation.SourcePath());
    bool copied = false, driveInError = false;
    try {
        copied = CopyOnce(worker, operation, driveInError);
    } catch (...) {
    }
    EndCopy(worker);
    if (copied) return Outcome::Copied;
    return driveInError ? Outcome::DriveInError : Outcome::Failed;
}

// The first worker to copy a restored source finishes its record; one that copies the same
// source to another drive waits for that, or its copy would take the times from before.
void TThreadCopy::Shared::FinishRestored(const std::string& source) {
    {
        std::unique_lock lock(Lock);
        if (Unfinished.erase(source) == 0) {
            FinishingEnded.wait(lock, [&] { return Stop || Finishing.count(source) == 0; });
            return;
        }
        Finishing.insert(source);
    }
    FinishInterrupted(source);
    {
        std::lock_guard lock(Lock);
        Finishing.erase(source);
    }
    FinishingEnded.notify_all();
}

bool TThreadCopy::Shared::CopyOnce(const void* worker, const TCopyOperation& operation, bool& driveInError) {
    const std::string source = operation.SourcePath();
    const std::string destination = operation.DestinationPath();
    if (source.empty() || destination.empty()) return false;
    WithDevices([&](TDevice& devices) { driveInError = devices.HasErrorByLetter(destination[0]); });
    if (driveInError || Abandoned) return false;
    ShowCopy(worker, operation.Text());
    PrepareCopyFolder(operation);
    if (Abandoned || !sys::File::open(source, sys::OpenMode::Read)) return false;

    const auto progress = [this, worker](std::uint64_t done, std::uint64_t total) {
        if (Stop || Abandoned) return false;
        return !Shown(worker) || TThreadGUI::CopyProgressRoutine(done, total);
    };
    // The destination is never replaced: after the clock went back an hour (autumn) another
    // record may carry the same name. The first free "name.n" takes the copy; one that holds
    // this record already (a copy made before a restart) means the work is done.
    bool retried = false;
    for (int n = 0; n < MaxNameVariants;) {
        const std::string target = n == 0 ? destination : destination + "." + std::to_string(n);
        bool replace = false;
        if (sys::fileExists(target)) {
            if (Abandoned) return false;
            if (SameRecord(source, target)) {
                if (Abandoned) return false;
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
        if (Abandoned) return false;
        bool copied = sys::copyFile(source, target, !replace, progress);
        // A volume that cannot refuse to replace (exFAT through FUSE) says so as an invalid
        // parameter; the name was free a moment ago.
        if (!copied && sys::lastError() == sys::InvalidParameter && !Abandoned && !sys::fileExists(target))
            copied = sys::copyFile(source, target, false, progress);
        if (Abandoned) return false;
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

void TThreadCopy::Shared::MarkCopied(const TCopyOperation& operation, const std::string& target) {
    const std::string source = operation.SourcePath();
    // The archive attribute lets the cleanup delete the source: not while another copy of it
    // is queued, under way or held. The last copy to end sees none left.
    bool last = true;
    {
        std::lock_guard lock(Lock);
        const auto self = std::find(Copying.begin(), Copying.end(), &operation);
        if (self != Copying.end()) Copying.erase(self);
        for (const auto* other : Copying) {
            if (SamePath(other->Source, operation.Source)) last = false;
        }
        if (GoodCopyQueue.CopiesFrom(operation.Source) || BadCopyQueue.CopiesFrom(operation.Source)) last = false;
    }
    const auto attributes = sys::getAttributes(source);
    if (attributes != sys::InvalidAttributes) {
        const std::uint32_t value =
            (attributes | sys::AttrArchive) & ~static_cast<std::uint32_t>(sys::AttrNormal | sys::AttrDirectory);
        if (last && !sys::setAttributes(source, value)) ReportAttributesError(source);
        // A copy that was there already keeps the operator's protection.
        const auto own = sys::getAttributes(target);
        const std::uint32_t kept = own != sys::InvalidAttributes ? own & sys::AttrReadOnly : 0;
        if (!sys::setAttributes(target, value | kept)) ReportAttributesError(target);
    }
    // The copy's times carry the record's keep-until date and flags.
    if (!CopyFileTimes(source, target))
        Say(LoadStr(Str::TimeSetError) + target + LoadStr(EStr::SystemSays) + sys::lastErrorText(), SevWarning);
}

void TThreadCopy::Shared::ReportCopyFailure(const TCopyOperation& operation, std::uint32_t code) {
    if (Abandoned || (code == sys::Cancelled && Stop)) return;  // the shutdown; the file keeps it
    const std::string source = operation.SourcePath();
    const std::string destination = operation.DestinationPath();
    const std::string text = LoadStr(EStr::CopyError) + operation.Text() + LoadStr(EStr::CopySystemSays) +
                             sys::errorText(code);
    switch (code) {
        case sys::FileNotFound:
        case sys::PathNotFound:
            if (sys::fileExists(source)) {
                Say(text + LoadStr(EStr::CopyCancelledTail), SevError);
            } else {
                Say(text, SevWarning);
            }
            return;
        case sys::NotReady:
            WithDevices([&](TDevice& devices) {
                for (const char letter : {destination[0], source[0]}) {
                    const int device = devices.DeviceOfLetter(letter);
                    if ((device == 1 || device == 2) && !devices.IsReadable(device))
                        devices.SetError(device, sys::NotReady);
                }
            });
            break;
        case sys::WriteFault:
        case sys::DiskFull:
            WithDevices([&](TDevice& devices) { devices.SetErrorByLetter(destination[0], code); });
            break;
        default:
            break;
    }
    Say(text, SevWarning);
}

void TThreadCopy::Shared::PrepareCopyFolder(const TCopyOperation& operation) {
    const std::string destination = operation.DestinationPath();
    const auto slash = destination.rfind('\\');
    if (slash == std::string::npos || slash == 2) return;
    const std::string folder = destination.substr(0, slash);
    if (sys::folderExists(folder) || Abandoned) return;
    if (sys::createFolder(folder)) {
        if (!CopyFolderTimes(FolderOf(operation.SourcePath()), folder))
            Say(LoadStr(EStr::CopyFolderTimesError), SevWarning);
        return;
    }
    const auto code = sys::lastError();
    if (code == sys::AlreadyExists) return;
    Say(LoadStr(EStr::CopyFolderNotCreated) + folder + LoadStr(EStr::CopyFolderSystemSays) + sys::errorText(code),
        SevError);
    WithDevices([&](TDevice& devices) { devices.SetErrorByLetter(folder[0], code); });
}

// ---- the workers

// Copies to one drive, in the order they were queued.
class TThreadCopy::Worker : public TThread {
public:
    Worker(std::shared_ptr<Shared> core, char letter)
        : TThread(std::string("copy ") + letter, ThreadPriority::Idle), Core(std::move(core)), Letter(letter) {}
    ~Worker() override = default;

    Semaphore Count;  // one per operation put into the copy queue for this drive

protected:
    void Execute() override;
    void OnTerminate() override { Quit.Set(); }

private:
    std::shared_ptr<Shared> Core;
    const char Letter;
    Event Quit{Event::Reset::Manual};
};

void TThreadCopy::Worker::Execute() {
    Shared& core = *Core;
    while (!Terminated()) {
        const int which = WaitAny({&Quit, &core.Stopped, &Count}, Infinite);
        if (which == 0 || which == 1) break;
        if (which != 2) {
            if (!core.Abandoned) PostAlert(LoadStr(which < 0 ? EStr::CopyWaitError : EStr::CopyWaitUnknown), SevError);
            continue;
        }
        std::unique_ptr<TCopyOperation> operation;
        {
            std::lock_guard lock(core.Lock);
            if (!core.GoodCopyQueue.TakeFirstTo(Letter, operation)) continue;
            core.Copying.push_back(operation.get());
        }
        TThreadGUI::PostGoodCopyRemoved(TagOf(operation.get()));
        const auto outcome = core.Perform(this, *operation);
        std::lock_guard lock(core.Lock);
        const auto self = std::find(core.Copying.begin(), core.Copying.end(), operation.get());
        if (self != core.Copying.end()) core.Copying.erase(self);
        if (core.Abandoned) break;  // its record stays in the queue file
        if (outcome == Shared::Outcome::Copied) {
            if (core.QueueFile.On()) core.QueueFile.ReleaseOperation(operation.get());
            operation.reset();
            --core.Owed;
        } else {
            // Its slot stays: a restart queues it again.
            if (outcome == Shared::Outcome::DriveInError) core.WaitingForDrive.insert(operation.get());
            TThreadGUI::PostBadCopyAdded(operation->Text(), TagOf(operation.get()));
            core.BadCopyQueue.Put(std::move(operation));
        }
    }
}

// ---- the thread

namespace {
// Workers that a drive held past a stop's limit, each with what it shares. One that has ended
// is let go at the next look; the list itself is never freed, for one may run until the end.
std::mutex leftBehindLock;
std::vector<std::shared_ptr<TThread>>* leftBehind = nullptr;

std::size_t ReapLeftBehind() {
    std::lock_guard lock(leftBehindLock);
    if (!leftBehind) return 0;
    auto& list = *leftBehind;
    for (auto it = list.begin(); it != list.end();) {
        if ((*it)->Finished()) {
            (*it)->WaitFor();
            it = list.erase(it);
        } else {
            ++it;
        }
    }
    return list.size();
}
}  // namespace

std::size_t TThreadCopy::WorkersLeftRunning() { return ReapLeftBehind(); }

TThreadCopy* CopyThreadObject() { return dynamic_cast<TThreadCopy*>(CopyThread.load()); }

TThreadCopy::TThreadCopy(CopyQueueHooks hooks) try
    : TThread("copy", ThreadPriority::Idle), Core(std::make_shared<Shared>(std::move(hooks))) {
    ReapLeftBehind();
    Start();
    CopyThread = this;
} catch (const std::system_error&) {
    throw EIOError(LoadStr(EStr::CopySyncObjectError), SevCritical);
}

TThreadCopy::~TThreadCopy() {
    CopySink* self = this;
    CopyThread.compare_exchange_strong(self, nullptr);
    Terminate();
    WaitFor();  // the copy thread itself never touches a destination drive
    Core->RequestStop();
    std::map<char, std::shared_ptr<Worker>> workers;
    {
        std::lock_guard lock(WorkersLock);
        workers.swap(Workers);
    }
    for (auto& [letter, worker] : workers) worker->Terminate();
    // The workers end in the order of their drives, together within the limit.
    const auto deadline = std::chrono::steady_clock::now() + StopLimit;
    std::vector<std::shared_ptr<Worker>> stuck;
    for (auto& [letter, worker] : workers) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!worker->WaitFor(std::max(left, std::chrono::milliseconds(0)))) stuck.push_back(worker);
    }
    if (stuck.empty()) return;
    // A drive that does not answer holds its worker in a call of the system. It is left to
    // end on its own; it owns what it shares, and what it had not done stays in the file.
    Core->Abandoned = true;
    {
        // Out of any call to the storage devices, which go once this returns.
        std::unique_lock gate(Core->Outside, std::defer_lock);
        (void)gate.try_lock_for(StopLimit);
    }
    Core->QueueFile.Flush();
    Core->QueueFile.CloseCopyLeft();
    std::lock_guard lock(leftBehindLock);
    if (!leftBehind) leftBehind = new std::vector<std::shared_ptr<TThread>>();
    for (auto& worker : stuck) leftBehind->push_back(worker);
}

void TThreadCopy::OnTerminate() { Wake.Set(); }

bool TThreadCopy::QueueFileOn() const { return Core->QueueFile.On(); }
std::size_t TThreadCopy::PendingCount() const { return Core->Owed.load(); }
std::vector<std::string> TThreadCopy::HeldTexts() const { return Core->BadCopyQueue.Texts(); }
void TThreadCopy::FlushQueueFile() { Core->QueueFile.Flush(); }
std::int64_t TThreadCopy::SlotOf(const TCopyOperation* operation) const { return Core->QueueFile.SlotOf(operation); }

void TThreadCopy::AddCopy(const std::string& source, const std::string& destination) {
    Add(std::make_unique<TCopyOperation>(source, destination));
}

void TThreadCopy::AddCopies(const std::vector<std::pair<std::string, std::string>>& copies,
                            const std::function<void()>& durable) {
    Operations operations;
    for (const auto& [source, destination] : copies) {
        operations.push_back(std::make_unique<TCopyOperation>(source, destination));
    }
    if (!durable) {
        Queue(std::move(operations), true);
        return;
    }
    // Their records reach the disk first, then the caller marks the record, and only then
    // may a worker see them.
    for (const auto& operation : operations) Core->QueueFile.SaveOperation(operation.get());
    Core->QueueFile.WaitDurable();
    durable();
    Queue(std::move(operations), false);
}

void TThreadCopy::Add(std::unique_ptr<TCopyOperation> operation) {
    if (!operation) {
        // The request to switch the queue file off, acted on by the copy thread.
        Core->SwitchOffRequests.Release();
        return;
    }
    Operations operations;
    operations.push_back(std::move(operation));
    Queue(std::move(operations), true);
}

void TThreadCopy::WakeWorkersLocked(const std::vector<char>& letters) {
    if (!Loaded) return;  // the restore wakes them once it is done
    for (const char c : letters) {
        const char letter = DriveLetter(c);
        auto& worker = Workers[letter];
        if (!worker) {
            try {
                worker = std::make_shared<Worker>(Core, letter);
                worker->Start();
            } catch (const std::system_error&) {
                Workers.erase(letter);
                PostAlert(LoadStr(EStr::CopySyncObjectError), SevCritical);  // it waits for a restart
                continue;
            }
        }
        worker->Count.Release();
    }
}

void TThreadCopy::Queue(Operations operations, bool save) {
    if (operations.empty()) return;
    // In the file before a worker can see it, so that its release finds a slot.
    if (save) {
        for (const auto& operation : operations) Core->QueueFile.SaveOperation(operation.get());
    }
    Core->Owed += operations.size();
    if (EnableGoodCopyQueue) {
        std::vector<char> letters;
        for (const auto& operation : operations) {
            TThreadGUI::PostGoodCopyAdded(operation->Text(), TagOf(operation.get()));
            letters.push_back(DriveOf(*operation));
        }
        std::lock_guard workers(WorkersLock);
        {
            std::lock_guard lock(Core->Lock);
            Core->GoodCopyQueue.PutAll(std::move(operations));
        }
        WakeWorkersLocked(letters);
    } else {
        for (const auto& operation : operations) {
            TThreadGUI::PostBadCopyAdded(operation->Text(), TagOf(operation.get()));
        }
        std::lock_guard lock(Core->Lock);
        Core->BadCopyQueue.PutAll(std::move(operations));
    }
}

bool TThreadCopy::RestoreFromFile() {
    Operations restored;
    std::int64_t records = 0;
    if (!Core->QueueFile.Restore(restored, records)) return false;
    const auto count = restored.size();
    {
        // A kill may have cut their records' completion; each worker finishes them first, so
        // that a source on a drive that does not answer holds up no other.
        std::lock_guard lock(Core->Lock);
        for (const auto& operation : restored) Core->Unfinished.insert(operation->SourcePath());
    }
    Queue(std::move(restored), false);  // already in their slots
    if (records > 0) {
        PostAlert(LoadStr(EStr::CopyRestored) + std::to_string(count) + LoadStr(EStr::CopyRestoredTail),
                  SevWarning);
    }
    return true;
}

void TThreadCopy::Execute() {
    if (Core->QueueFile.On() && !RestoreFromFile()) {
        PostAlert(LoadStr(EStr::CopyFileInitError), SevError);
        Core->QueueFile.CloseCopyLeft();
    }
    CopyQueueLoaded = true;
    {
        std::lock_guard workers(WorkersLock);
        Loaded = true;
        WakeWorkersLocked(Core->GoodCopyQueue.DestinationLetters());
    }
    while (!Terminated()) {
        const int which = StopEvent ? WaitAny({&Wake, StopEvent, &Core->SwitchOffRequests}, Infinite)
                                    : WaitAny({&Wake, &Core->SwitchOffRequests}, Infinite);
        const int switchOff = StopEvent ? 2 : 1;
        if (which == 0 || (StopEvent && which == 1)) break;
        if (which != switchOff) {
            PostAlert(LoadStr(which < 0 ? EStr::CopyWaitError : EStr::CopyWaitUnknown), SevError);
            continue;
        }
        Core->QueueFile.CloseCopyLeft();
    }
    // The copies under way are cancelled; what they had not done stays in the file.
    Core->RequestStop();
}

// ---- the copy-queue page's actions

void TThreadCopy::Resume(Operations operations) {
    std::vector<char> letters;
    for (const auto& operation : operations) {
        TThreadGUI::PostBadCopyRemoved(TagOf(operation.get()));
        TThreadGUI::PostGoodCopyAdded(operation->Text(), TagOf(operation.get()));
        letters.push_back(DriveOf(*operation));
    }
    // Called with both locks held: the operations are in no list meanwhile.
    Core->GoodCopyQueue.PutAll(std::move(operations));
    WakeWorkersLocked(letters);
}

void TThreadCopy::CopyResume(TCopyOperation* operation) {
    if (!operation) {
        PostAlert(LoadStr(EStr::CopyResumeEmpty), SevError);
        return;
    }
    std::lock_guard workers(WorkersLock);
    std::lock_guard lock(Core->Lock);
    auto owned = Core->BadCopyQueue.Remove(operation);
    if (!owned) {
        PostAlert(LoadStr(EStr::CopyItemNotFound), SevError);
        return;
    }
    Core->WaitingForDrive.erase(operation);
    Operations operations;
    operations.push_back(std::move(owned));
    Resume(std::move(operations));
}

void TThreadCopy::CopyResumeAll() {
    std::lock_guard workers(WorkersLock);
    std::lock_guard lock(Core->Lock);
    auto operations = TakeAllHeld();
    for (const auto& operation : operations) Core->WaitingForDrive.erase(operation.get());
    Resume(std::move(operations));
}

void TThreadCopy::ResumeClearedDrives() {
    auto* devices = StorageDevices.load();
    if (!devices) return;
    std::lock_guard workers(WorkersLock);
    std::lock_guard lock(Core->Lock);
    if (Core->WaitingForDrive.empty()) return;
    auto operations = Core->BadCopyQueue.TakeIf([&](const TCopyOperation& operation) {
        return Core->WaitingForDrive.count(&operation) && !devices->HasErrorByLetter(operation.Destination[0]);
    });
    for (const auto& operation : operations) Core->WaitingForDrive.erase(operation.get());
    Resume(std::move(operations));
}

void TThreadCopy::CopyDelete(TCopyOperation* operation) {
    if (!operation) {
        PostAlert(LoadStr(EStr::CopyDeleteEmpty), SevError);
        return;
    }
    std::lock_guard lock(Core->Lock);
    auto owned = Core->BadCopyQueue.Remove(operation);
    if (!owned) {
        PostAlert(LoadStr(EStr::CopyItemNotFound), SevError);
        return;
    }
    Core->WaitingForDrive.erase(operation);
    TThreadGUI::PostBadCopyRemoved(TagOf(operation));
    if (Core->QueueFile.On()) Core->QueueFile.ReleaseOperation(owned.get());
    --Core->Owed;
}

void TThreadCopy::CopyClear() {
    std::lock_guard lock(Core->Lock);
    for (auto& operation : TakeAllHeld()) {
        Core->WaitingForDrive.erase(operation.get());
        if (Core->QueueFile.On()) Core->QueueFile.ReleaseOperation(operation.get());
        TThreadGUI::PostBadCopyRemoved(TagOf(operation.get()));
        --Core->Owed;
    }
}

// Under Core's lock. What a worker holds back meanwhile stays for the next time.
TThreadCopy::Operations TThreadCopy::TakeAllHeld() {
    Operations taken;
    const TCopyOperation* last = Core->BadCopyQueue.PeekLast();
    if (!last) {
        PostAlert(LoadStr(EStr::CopyQueueEmpty), SevWarning);
        return taken;
    }
    for (;;) {
        std::unique_ptr<TCopyOperation> operation;
        if (!Core->BadCopyQueue.TakeFirst(operation) || !operation) {
            PostAlert(LoadStr(EStr::CopyQueueNullItem), SevError);
            return taken;
        }
        const bool wasLast = operation.get() == last;
        taken.push_back(std::move(operation));
        if (wasLast) return taken;
    }
}

}  // namespace kv
