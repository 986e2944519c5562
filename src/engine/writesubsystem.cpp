#include "engine/writesubsystem.h"

#include <cstring>
#include <utility>
#include <vector>

#include "engine/alerts.h"
#include "engine/copysink.h"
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
std::atomic<bool> NewFilesWritten{false};
TThreadWriteComplete* CompletionThread = nullptr;
TWriteSubsystem* WriteSubsystem = nullptr;
std::atomic<CopySink*> CopyThread{nullptr};

TThreadWriteDevice::TThreadWriteDevice(int device)
    : TThread("writer " + std::to_string(device), ThreadPriority::Lowest), DeviceIndex(device) {}

void TThreadWriteDevice::Execute() {
    auto& semaphore = (*DeviceSemaphores)[static_cast<std::size_t>(DeviceIndex)];
    while (!Terminated()) {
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

    std::unique_ptr<TIOPacket> held;
    std::int64_t heldCount = 0;
    auto flushHeld = [&] {
        if (!held) return;
        writer->ProcessPacket(std::move(held));
        writework::Done(heldCount);
        heldCount = 0;
    };
    bool first = true;
    while (pending.load() > 0) {
        if (!first && !semaphore.TryTake()) PostAlert(LoadStr(EStr::WriterSyncError), SevCritical);
        first = false;
        auto packet = writer != nullptr ? writer->TakePacket() : nullptr;
        if (!packet) {
            PostAlert(LoadStr(EStr::WriterSyncError), SevCritical);
            break;
        }
        pending--;
        if (packet->Type == PacketType::Data) {
            // Data that piled up for one source goes to the disk in one write.
            if (!held) {
                held = std::move(packet);
            } else {
                auto merged = std::make_unique<TIOPacket>(PacketType::Data, held->Size + packet->Size);
                if (held->Size > 0) std::memcpy(merged->Data, held->Data, held->Size);
                if (packet->Size > 0) {
                    std::memcpy(merged->Data + held->Size, packet->Data, packet->Size);
                }
                held = std::move(merged);
            }
            ++heldCount;
            continue;
        }
        flushHeld();
        writer->ProcessPacket(std::move(packet));
        writework::Done(1);
        Cursor = (source + 1) % MaxChannels;
        break;
    }
    flushHeld();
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
    for (int i = 0; i < DeviceCount; ++i) {
        Devices[static_cast<std::size_t>(i)] = std::make_unique<TThreadWriteDevice>(i);
        Devices[static_cast<std::size_t>(i)]->Start();
    }
    Completion = std::make_unique<TThreadWriteComplete>();
    CompletionThread = Completion.get();
    Completion->Start();
}

void TWriteSubsystem::Drain() { writework::WaitIdle(Infinite); }

TWriteSubsystem::~TWriteSubsystem() {
    for (auto& device : Devices) {
        // Without a stop event (a test), the threads are told directly and woken.
        if (!StopEvent) device->Terminate();
    }
    if (!StopEvent) {
        for (auto& s : Semaphores) s.Release();
    }
    for (auto& device : Devices) device->WaitFor();
    Completion->Finish();
    Completion->WaitFor();
    CompletionThread = nullptr;
    DeviceSemaphores = nullptr;
}

}  // namespace kv
