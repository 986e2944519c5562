#include "engine/writesubsystem.h"

#include <cstring>
#include <utility>
#include <vector>

#include "engine/alerts.h"
#include "engine/copysink.h"
#include "engine/device.h"
#include "engine/sources.h"
#include "engine/strings.h"
#include "engine/writework.h"
#include "foundation/exceptions.h"
#include "foundation/names.h"
#include "platform/filesystem.h"

namespace kv {

Event* StopEvent = nullptr;
std::array<Semaphore, DeviceCount>* DeviceSemaphores = nullptr;
std::array<std::array<std::atomic<int>, DeviceCount>, MaxChannels> PendingPackets{};
std::array<std::mutex, DeviceCount> AnnounceLocks;
std::array<std::atomic<bool>, DeviceCount> LettingGo{};
std::atomic<bool> WritersLeftBehind{false};
std::atomic<bool> NewFilesWritten{false};
TThreadWriteComplete* CompletionThread = nullptr;
TWriteSubsystem* WriteSubsystem = nullptr;
std::atomic<CopySink*> CopyThread{nullptr};

namespace {
std::int64_t SteadyTicks() {
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

// Joins the data packets that piled up for one source into one, each byte copied once.
std::unique_ptr<TIOPacket> Merge(std::vector<std::unique_ptr<TIOPacket>>& pieces) {
    if (pieces.size() == 1) return std::move(pieces.front());
    std::size_t total = 0;
    for (const auto& piece : pieces) total += piece->Size;
    auto merged = std::make_unique<TIOPacket>(PacketType::Data, static_cast<std::uint32_t>(total));
    merged->Start = pieces.front()->Start;
    std::size_t at = 0;
    for (const auto& piece : pieces) {
        if (piece->Size > 0) std::memcpy(merged->Data + at, piece->Data, piece->Size);
        at += piece->Size;
    }
    return merged;
}
}  // namespace

void KeepLeftBehind(const void* object) {
    // Reachable from here, what a thread left behind may touch is no leak.
    static auto* kept = new std::vector<const void*>();
    static std::mutex lock;
    std::lock_guard guard(lock);
    kept->push_back(object);
}

TThreadWriteDevice::TThreadWriteDevice(int device)
    : TThread("writer " + std::to_string(device), ThreadPriority::Lowest), DeviceIndex(device) {}

std::chrono::steady_clock::duration TThreadWriteDevice::HeldFor() const {
    const auto since = BusySince.load();
    if (since == 0) return {};
    return std::chrono::steady_clock::duration(SteadyTicks() - since);
}

void TThreadWriteDevice::Execute() {
    auto& semaphore = (*DeviceSemaphores)[static_cast<std::size_t>(DeviceIndex)];
    while (!Terminated() && !Abandoned.load()) {
        // The semaphore comes first: a device thread writes every packet announced to it
        // before the stop event ends it.
        const int which = StopEvent ? WaitAny({&semaphore, StopEvent}, Infinite)
                                    : WaitAny({&semaphore}, Infinite);
        if (which == 0) {
            ServeOneSource();
        } else if (which == 1) {
            Terminate();
        } else {
            PostAlert(LoadStr(EStr::WriterWaitError), SevError);
        }
    }
}

void TThreadWriteDevice::ServeOneSource() {
    const auto dev = static_cast<std::size_t>(DeviceIndex);
    int source = -1;
    for (int k = 0; k < MaxChannels; ++k) {
        const int candidate = (Cursor + k) % MaxChannels;
        if (PendingPackets[static_cast<std::size_t>(candidate)][dev].load() != 0) {
            source = candidate;
            break;
        }
    }
    if (source < 0) return;
    auto* owner = ChannelSources[static_cast<std::size_t>(source)].load();
    TWriteFileSync* writer = owner != nullptr ? owner->Writers[dev].get() : nullptr;
    auto& pending = PendingPackets[static_cast<std::size_t>(source)][dev];
    auto& semaphore = (*DeviceSemaphores)[dev];

    // Performs one packet; false when the thread was left behind meanwhile.
    const auto perform = [&](std::unique_ptr<TIOPacket> packet, std::int64_t count) {
        BusySince = SteadyTicks();
        writer->Busy = true;
        writer->ProcessPacket(std::move(packet));
        // Read while still busy: once it is not, a drained source may go at once.
        const bool orphaned = writer->Orphaned.load();
        writer->Busy = false;
        BusySince = 0;
        writework::Done(count, DeviceIndex);
        return !Abandoned.load() && !orphaned;
    };
    std::vector<std::unique_ptr<TIOPacket>> held;
    auto flushHeld = [&] {
        if (held.empty()) return true;
        const auto count = static_cast<std::int64_t>(held.size());
        auto merged = Merge(held);
        held.clear();
        return perform(std::move(merged), count);
    };
    bool first = true;
    for (;;) {
        std::unique_ptr<TIOPacket> packet;
        {
            // A packet's count and its unit are announced together under this lock, and a
            // drive that is let go loses its packets under it too.
            std::lock_guard announce(AnnounceLocks[dev]);
            if (pending.load() <= 0) break;
            if (!first && !semaphore.TryTake()) PostAlert(LoadStr(EStr::WriterSyncError), SevCritical);
            first = false;
            packet = writer != nullptr ? writer->TakePacket() : nullptr;
            if (!packet) {
                PostAlert(LoadStr(EStr::WriterSyncError), SevCritical);
                break;
            }
            pending--;
        }
        if (packet->Type == PacketType::Data) {
            // Data that piled up for one source goes to the disk in one write.
            held.push_back(std::move(packet));
            continue;
        }
        if (!flushHeld() || !perform(std::move(packet), 1)) return;
        Cursor = (source + 1) % MaxChannels;
        break;
    }
    if (!flushHeld()) return;
    NewFilesWritten = true;
}

TThreadWriteComplete::TThreadWriteComplete()
    : TThread("completion", ThreadPriority::Normal) {}

void TThreadWriteComplete::Put(std::shared_ptr<TFileCompleteInfo> info) {
    writework::Started(1);
    Queue.Put(std::make_unique<std::shared_ptr<TFileCompleteInfo>>(std::move(info)));
}

void TThreadWriteComplete::Finish() {
    Finishing = true;
    Queue.Put(nullptr);
}

void TThreadWriteComplete::OnTerminate() { Queue.Put(nullptr); }

void TThreadWriteComplete::Execute() {
    // Ends only when told and with nothing left: a finished record is never left without
    // its attributes and copies.
    for (;;) {
        auto item = Queue.Take(Infinite);
        if (!item) continue;
        if (!*item) {
            if ((Finishing || Terminated()) && Queue.Size() == 0) return;
            continue;
        }
        try {
            CompleteRecord(***item);
        } catch (...) {
        }
        writework::Done(1);
    }
}

void TThreadWriteComplete::CompleteRecord(TFileCompleteInfo& info) {
    auto& entries = info.Entries;
    // A removable drive in error may have stopped answering, and the completion must not
    // wait for it: a copy it finished is treated as one still to come, and the copy later
    // finds the record there and marks it.
    auto* devices = StorageDevices.load();
    for (std::size_t j = 1; j < entries.size(); ++j) {
        if (entries[j].Status == DeviceStatus::Done && devices != nullptr && devices->HasError(static_cast<int>(j)) &&
            entries[0].Status == DeviceStatus::Done) {
            entries[j].Status = DeviceStatus::Deferred;
        }
    }
    int source = -1;
    for (std::size_t j = 0; j < entries.size(); ++j) {
        if (entries[j].Status == DeviceStatus::Done) {
            source = static_cast<int>(j);
            break;
        }
    }
    if (source < 0) {
        PostAlert(LoadStr(EStr::AllDevicesFailed), SevCritical);
        return;
    }
    const auto& from = entries[static_cast<std::size_t>(source)].Path;
    std::array<bool, DeviceCount> archived{};
    archived.fill(true);
    std::vector<std::pair<std::string, std::string>> copies;
    for (std::size_t j = 0; j < entries.size(); ++j) {
        switch (entries[j].Status) {
            case DeviceStatus::Done:
                break;
            case DeviceStatus::Deferred: {
                // The copy keeps the name the source really got (a suffix after the clock
                // went back), so that it never replaces another record.
                const auto slash = entries[j].Path.find_last_of('\\');
                const auto folder = slash == std::string::npos ? std::string() : entries[j].Path.substr(0, slash);
                const auto name = from.substr(from.find_last_of('\\') + 1);
                copies.emplace_back(from, folder + "\\" + name);
                archived[j] = false;
                archived[static_cast<std::size_t>(source)] = false;
                break;
            }
            case DeviceStatus::Unused:
                archived[j] = false;
                break;
            default:
                PostAlert(LoadStr(EStr::BadCompletionType), SevCritical);
                return;
        }
    }
    // The times first, while the file can still be opened for writing; then the attributes,
    // keeping a protection that an operator set meanwhile.
    const auto finish = [&] {
        TFileInfo header;
        const bool readable = LoadFileInfo(header, from);
        if (!readable) PostAlert(LoadStr(EStr::HeaderUnreadable), SevWarning);
        for (std::size_t j = 0; j < entries.size(); ++j) {
            if (entries[j].Status != DeviceStatus::Done) continue;
            const auto& path = entries[j].Path;
            const auto before = sys::getAttributes(path);
            const std::uint32_t keep =
                before == sys::InvalidAttributes ? 0u : (before & static_cast<std::uint32_t>(sys::AttrReadOnly));
            if (readable) {
                if (keep) sys::setAttributes(path, before & ~sys::AttrReadOnly);
                StoreFileTimes(header, path);
            }
            const std::uint32_t value = (archived[j] ? static_cast<std::uint32_t>(sys::AttrArchive) : 0u) | keep;
            // A record left archived while its copy is still to come could be cleaned up first.
            if (!sys::setAttributes(path, value)) ReportAttributesError(path);
        }
    };
    // The copies are queued all at once, and their records are on the disk before the record
    // is marked finished: a kill in between would leave a finished record nobody copies. The
    // copy thread sees them only after the marking, so a copy finds its source finished.
    auto* sink = copies.empty() ? nullptr : CopyThread.load();
    if (sink) {
        sink->AddCopies(copies, finish);
    } else {
        finish();
    }
}

TWriteSubsystem::TWriteSubsystem() {
    DeviceSemaphores = &Semaphores;
    for (auto& row : PendingPackets) {
        for (auto& count : row) count = 0;
    }
    for (auto& flag : LettingGo) flag = false;
    WritersLeftBehind = false;
    for (int i = 0; i < DeviceCount; ++i) {
        Devices[static_cast<std::size_t>(i)] = std::make_unique<TThreadWriteDevice>(i);
        Devices[static_cast<std::size_t>(i)]->Start();
    }
    Completion = std::make_unique<TThreadWriteComplete>();
    CompletionThread = Completion.get();
    Completion->Start();
}

std::uint32_t TWriteSubsystem::CheckWriters() {
    auto* devices = StorageDevices.load();
    if (devices == nullptr) return 0;
    std::unique_lock check(CheckLock, std::try_to_lock);
    if (!check.owns_lock()) return 0;  // another thread is at it
    std::uint32_t let = 0;
    for (int d = 1; d < DeviceCount; ++d) {
        const auto u = static_cast<std::size_t>(d);
        if (LettingGo[u].load() || Devices[u]->HeldFor() <= MaxWriterLag) continue;
        if (!devices->HasError(d)) devices->SetError(d, WriterLagError);
        LetGo(d);
        let |= 1u << d;
    }
    return let;
}

void TWriteSubsystem::LetGo(int device) {
    const auto u = static_cast<std::size_t>(device);
    std::lock_guard announce(AnnounceLocks[u]);
    LettingGo[u] = true;
    for (auto& slot : ChannelSources) {
        auto* source = slot.load();
        if (source == nullptr || !source->Writers[u]) continue;
        source->Writers[u]->LetGoLocked();
    }
}

void TWriteSubsystem::Drain() {
    for (;;) {
        // The lanes of drives let go keep only the packet their writer is held in.
        std::uint32_t lanes = writework::AllLanes;
        for (std::size_t d = 1; d < DeviceCount; ++d) {
            if (LettingGo[d].load()) lanes &= ~(1u << d);
        }
        if (writework::WaitIdle(DrainStep, lanes)) return;
        CheckWriters();
    }
}

TWriteSubsystem::~TWriteSubsystem() {
    for (auto& device : Devices) {
        // Without a stop event (a test), the threads are told directly and woken.
        if (!StopEvent) device->Terminate();
    }
    if (!StopEvent) {
        for (auto& s : Semaphores) s.Release();
    }
    for (std::size_t d = 0; d < DeviceCount; ++d) {
        auto& device = Devices[d];
        // A writer held by a drive that does not answer is waited for a while, then left
        // behind: its records were let go, and nothing of it is lost by then.
        if (d == 0 || !LettingGo[d].load()) {
            device->WaitFor();
        } else if (!device->WaitFor(std::chrono::duration_cast<std::chrono::milliseconds>(MaxWriterLag))) {
            device->Abandoned = true;
            device->Detach();
            KeepLeftBehind(device.release());
            LeftBehind = true;
            WritersLeftBehind = true;
        }
    }
    Completion->Finish();
    Completion->WaitFor();
    CompletionThread = nullptr;
    DeviceSemaphores = nullptr;
    if (LeftBehind) KeepLeftBehind(SemaphoresBlock.release());
}

}  // namespace kv
