#include "engine/writer.h"

#include <algorithm>
#include <cstring>

#include "engine/alerts.h"
#include "engine/device.h"
#include "engine/gui.h"
#include "engine/strings.h"
#include "engine/writesubsystem.h"
#include "engine/writework.h"
#include "foundation/exceptions.h"
#include "foundation/names.h"
#include "platform/errors.h"
#include "platform/filesystem.h"

namespace kv {

namespace {
constexpr std::size_t HistoryKeep = 15;
constexpr TDateTime HistoryAge = 1.0 / 24;  // an hour

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}
std::string NameOf(const std::string& path) {
    const auto slash = path.find_last_of('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Creates a folder and its missing parents.
bool CreateFolders(const std::string& folder) {
    if (folder.empty() || sys::folderExists(folder)) return true;
    const auto parent = FolderOf(folder);
    if (!parent.empty() && parent.size() > 2 && !CreateFolders(parent)) return false;
    return sys::createFolder(folder) || sys::folderExists(folder);
}

// A name not taken yet: the path itself, or path.1, path.2 ... (names repeat when the clock
// goes back in autumn).
std::string FreeName(const std::string& path) {
    if (!sys::fileExists(path)) return path;
    for (int n = 1;; ++n) {
        auto candidate = path + "." + std::to_string(n);
        if (!sys::fileExists(candidate)) return candidate;
    }
}
}  // namespace

void ReportAttributesError(const std::string& path) {
    PostAlert(LoadStr(EStr::AttributesError) + path + LoadStr(EStr::SystemSays) + sys::lastErrorText(),
              SevWarning);
}

std::unique_ptr<TIOPacket> MakeDataPacket(const std::uint8_t* data, std::size_t size) {
    auto packet = std::make_unique<TIOPacket>(PacketType::Data, static_cast<std::uint32_t>(size));
    if (size > 0) std::memcpy(packet->Data, data, size);
    return packet;
}

std::unique_ptr<TIOPacket> MakeClosePacket(bool trimTail) {
    auto packet = std::make_unique<TIOPacket>(PacketType::Close, 0);
    packet->TrimTail = trimTail;
    return packet;
}

TWriteFileSync::TWriteFileSync(TWriteFileSync3* owner, int device, THistoryList* history)
    : Device(device), History(history), Owner(owner), OwnerLock(owner->Lock) {}

TWriteFileSync::~TWriteFileSync() {
    while (auto packet = Queue.TryTake()) writework::Done(1, Device);
    if (!File) return;
    if (LettingGo[static_cast<std::size_t>(Device)].load()) {
        // A file on a drive that does not answer would hold the close until it does: it is
        // left open, its records were let go, and the system closes it at the end.
        KeepLeftBehind(new sys::File(std::move(File)));
        return;
    }
    File.close();
}

void TWriteFileSync::Put(std::unique_ptr<TIOPacket> packet) {
    const auto dev = static_cast<std::size_t>(Device);
    std::lock_guard announce(AnnounceLocks[dev]);
    if (LettingGo[dev].load()) {
        if (packet->Type == PacketType::Open && packet->Info) {
            std::lock_guard lock(*OwnerLock);
            ReleaseLocked(packet->Info);
        }
        return;
    }
    writework::Started(1, Device);
    Queued += packet->Size;
    Queue.Put(std::move(packet));
    // The count and the unit together: a writer that sees the one finds the other.
    PendingPackets[static_cast<std::size_t>(Source.load())][dev]++;
    if (DeviceSemaphores) (*DeviceSemaphores)[dev].Release();
}

std::unique_ptr<TIOPacket> TWriteFileSync::TakePacket() {
    auto packet = Queue.TryTake();
    if (!packet) return nullptr;
    Queued -= (*packet)->Size;
    return std::move(*packet);
}

void TWriteFileSync::ReleaseLocked(const std::shared_ptr<TFileCompleteInfo>& info) {
    auto& entry = info->Entries[static_cast<std::size_t>(Device)];
    if (entry.Status != DeviceStatus::Pending) return;
    entry.Status = DeviceStatus::Deferred;  // its path is where the copy goes
    const bool allDone = std::none_of(info->Entries.begin(), info->Entries.end(),
                                      [](const auto& e) { return e.Status == DeviceStatus::Pending; });
    if (allDone && CompletionThread != nullptr) CompletionThread->Put(info);
}

std::int64_t TWriteFileSync::LetGoLocked() {
    std::int64_t n = 0;
    const auto dev = static_cast<std::size_t>(Device);
    auto& pending = PendingPackets[static_cast<std::size_t>(Source.load())][dev];
    std::lock_guard lock(*OwnerLock);
    while (auto packet = TakePacket()) {
        ++n;
        pending--;
        // The units of the packets let go; one the writer thread took already just wakes it.
        if (DeviceSemaphores) (void)(*DeviceSemaphores)[dev].TryTake();
        if (packet->Type == PacketType::Open && packet->Info) ReleaseLocked(packet->Info);
    }
    // The record the writer thread is held in: its file on this drive is left as it is, and
    // the writer closes it once the drive answers.
    if (StatusEntry) ReleaseLocked(StatusEntry);
    if (n > 0) writework::Done(n, Device);
    return n;
}

void TWriteFileSync::ProcessPacket(std::unique_ptr<TIOPacket> packet) {
    try {
        auto* devices = StorageDevices.load();
        const bool inError = devices != nullptr && devices->HasError(Device);
        switch (packet->Type) {
            case PacketType::Open:
                Open(*packet);
                break;
            case PacketType::Data:
                if (!File && Suspended && !inError && Resume(*packet)) break;
                // On the hard disk, a record whose file still takes writes keeps it while the
                // disk is in error (another channel's write failed): its sound is not dropped.
                // Should its own write fail, it goes on elsewhere like the other's.
                if ((inError && !(Device == 0 && File)) || !File) {
                    Complete(false, false);
                } else {
                    Write(*packet);
                }
                break;
            case PacketType::Close:
                Suspended = false;
                Complete(!inError && File.valid(), packet->TrimTail);
                break;
        }
        // A removable drive put in error meanwhile (one that stopped answering, say) took its
        // records off this writer; the file still open on it is closed now that it answered.
        if (Device != 0 && StatusEntry && devices != nullptr && devices->HasError(Device)) {
            Complete(false, false);
        }
    } catch (...) {
        // A writer thread must go on with the other sources whatever one file does.
    }
}

bool TWriteFileSync::CreateFolderFor(std::string& path) {
    const auto folder = FolderOf(path);
    if (CreateFolders(folder)) {
        FallbackRoot = folder;
        return true;
    }
    const auto fallback = FallbackRoot + "\\" + NameOf(path);
    PostAlert(LoadStr(EStr::FolderNotCreated) + folder + LoadStr(EStr::SavingInstead) + fallback,
              SevError);
    path = fallback;
    return false;
}

void TWriteFileSync::Open(TIOPacket& packet) {
    if (StatusEntry) Complete(File.valid(), false);  // an open left without a close
    Suspended = false;
    FileName = packet.Path;
    {
        std::lock_guard lock(*OwnerLock);
        StatusEntry = packet.Info;
    }
    DataWritten = 0;
    // The header is kept from the open on: a record the hard disk refuses goes on from it
    // once the disk takes files again.
    HaveHeader = packet.Size >= HeaderSize;
    if (HaveHeader) std::memcpy(HeaderBytes.data(), packet.Data, HeaderSize);
    auto* devices = StorageDevices.load();
    if (devices != nullptr && devices->HasError(Device)) {
        Suspend();
        Complete(false, false);
        return;
    }
    CreateFolderFor(FileName);
    FileName = FreeName(FileName);
    File = CreateRecordFile(packet);
    if (!File) {
        const auto code = sys::lastError();
        PostAlert(LoadStr(EStr::CreateError) + FileName + LoadStr(EStr::SystemSays) +
                      sys::errorText(code),
                  SevError);
        if (devices != nullptr) devices->SetError(Device, code);
        // On the hard disk the error moves recording to a drive that takes files again (the
        // same one when the failure passed). The record goes there rather than nowhere: with
        // deferred copies no other drive holds its sound.
        if (Device != 0 || devices == nullptr || devices->HasError(0) || !OpenOnHardDisk(packet)) {
            Suspend();
            Complete(false, false);
            return;
        }
    }
    if (Device == 0) {
        {
            std::lock_guard lock(History->Lock);
            // The history names the file really written, suffix or fallback folder included.
            History->Items.push_back({packet.Start, 0, FileName});
        }
        if (devices != nullptr && devices->AnyRemovableUsed()) {
            // No archive bit until its copies are made.
            if (!sys::setAttributes(FileName, 0)) ReportAttributesError(FileName);
        }
        TThreadGUI::PostHistoryChanged(Source);
    }
}

// The record's file at FileName, holding its header from the start when the open packet
// carries one: a station killed at any moment leaves no record that cannot be read.
sys::File TWriteFileSync::CreateRecordFile(const TIOPacket& packet) {
    const bool header = packet.Size >= HeaderSize;
    auto file = sys::File::open(FileName, sys::OpenMode::CreateAlways,
                                {.writeThrough = true,
                                 .initial = header ? packet.Data : nullptr,
                                 .initialSize = header ? HeaderSize : 0});
    if (file && header) {
        std::memcpy(HeaderBytes.data(), packet.Data, HeaderSize);
        HaveHeader = true;
        DataWritten = static_cast<std::int64_t>(HeaderSize);
    }
    return file;
}

// A second try after the hard disk refused a record's file, in the folder the storage devices
// now name; a failure is reported like the first one.
bool TWriteFileSync::OpenOnHardDisk(const TIOPacket& packet) {
    FileName = StorageDevices.load()->GetFolderPath(0) + "\\" + NameOf(packet.Path);
    CreateFolderFor(FileName);
    FileName = FreeName(FileName);
    File = CreateRecordFile(packet);
    if (File) return true;
    PostAlert(LoadStr(EStr::CreateError) + FileName + LoadStr(EStr::SystemSays) +
                  sys::errorText(sys::lastError()),
              SevError);
    return false;
}

void TWriteFileSync::Write(TIOPacket& packet) {
    // The writer thread joins packets, so the header leads the file's first write.
    if (DataWritten == 0 && packet.Size >= HeaderSize) {
        std::memcpy(HeaderBytes.data(), packet.Data, HeaderSize);
        HaveHeader = true;
    }
    if (File.write(packet.Data, packet.Size)) {
        DataWritten += packet.Size;
        return;
    }
    const auto code = sys::lastError();
    PostAlert(FileName + LoadStr(EStr::WriteError), SevError);
    auto* devices = StorageDevices.load();
    if (Device != 0) {
        if (devices != nullptr) devices->SetError(Device, code);
        Complete(false, false);
        return;
    }
    if (devices != nullptr) devices->SetError(Device, code);
    EmergencySplit(packet);
}

// The record lost its file on the hard disk: what the removable drives were to get of it
// by deferred copies, the part that goes on gets too. One written directly already has the
// whole sound in its own file.
void TWriteFileSync::Suspend() {
    if (Device != 0 || !HaveHeader) return;
    Suspended = true;
    SuspendedEntries = {};
    std::lock_guard lock(*OwnerLock);
    for (std::size_t d = 1; d < DeviceCount; ++d) {
        if (StatusEntry && StatusEntry->Entries[d].Status == DeviceStatus::Deferred) {
            SuspendedEntries[d] = StatusEntry->Entries[d];
        }
    }
}

std::shared_ptr<TFileCompleteInfo> TWriteFileSync::Continuation(
    const std::array<TFileCompleteInfo::Entry, DeviceCount>& base) {
    auto info = std::make_shared<TFileCompleteInfo>();
    info->Entries[0] = {DeviceStatus::Pending, {}};
    for (std::size_t d = 1; d < DeviceCount; ++d) {
        if (base[d].Status == DeviceStatus::Deferred) info->Entries[d] = base[d];
    }
    return info;
}

// The hard disk takes files again: the record goes on in a new file, as after an emergency
// split, from the moment of this packet's sound. Until then its packets find no file.
bool TWriteFileSync::Resume(const TIOPacket& packet) {
    TFileInfo header;
    if (!HaveHeader || !ParseHeader(header, HeaderBytes.data())) {
        Suspended = false;
        return false;
    }
    header.Start = packet.Start != 0 ? packet.Start : Now();
    auto* devices = StorageDevices.load();
    auto name = (devices != nullptr ? devices->GetFolderPath(0) : FallbackRoot) + "\\" + RecordFileName(header);
    CreateFolderFor(name);
    name = FreeName(name);
    std::uint8_t bytes[HeaderSize];
    if (!BuildHeader(header, bytes)) {
        Suspended = false;
        return false;
    }
    auto file = sys::File::open(name, sys::OpenMode::CreateAlways,
                                {.writeThrough = true, .initial = bytes, .initialSize = HeaderSize});
    const bool ok = file && (packet.Size == 0 || file.write(packet.Data, packet.Size));
    if (!ok) {
        // Still no room: the disk is put in error again, and the next check tries once more.
        const auto code = sys::lastError();
        PostAlert(LoadStr(EStr::CreateError) + name + LoadStr(EStr::SystemSays) + sys::errorText(code), SevError);
        // The name was free: whatever the failed try left there holds no sound.
        if (file) file.close();
        if (sys::fileExists(name)) sys::deleteFile(name);
        if (devices != nullptr) devices->SetError(Device, code);
        return true;  // the packet is spent
    }
    Suspended = false;
    FileName = name;
    File = std::move(file);
    std::memcpy(HeaderBytes.data(), bytes, HeaderSize);
    DataWritten = static_cast<std::int64_t>(HeaderSize + packet.Size);
    {
        std::lock_guard lock(*OwnerLock);
        StatusEntry = Continuation(SuspendedEntries);
    }
    {
        std::lock_guard lock(History->Lock);
        History->Items.push_back({header.Start, 0, FileName});
    }
    if (devices != nullptr && devices->AnyRemovableUsed()) {
        if (!sys::setAttributes(FileName, 0)) ReportAttributesError(FileName);
    }
    TThreadGUI::PostHistoryChanged(Source);
    return true;
}

// The hard disk refused a write: the record goes on in a new file, on the drive the storage
// devices chose instead. A file that holds sound is a record like any other; one that did
// not even take its header is replaced by the new file.
void TWriteFileSync::EmergencySplit(const TIOPacket& packet) {
    PostAlert(LoadStr(EStr::EmergencySplit) + FileName, SevError);
    TFileInfo header;
    if (!HaveHeader || !ParseHeader(header, HeaderBytes.data())) {
        Complete(false, false);
        return;
    }
    const bool failedHeader = File.size() < static_cast<std::int64_t>(HeaderSize);
    // The sound of the packet, without the header that led it when it was the first write.
    const std::size_t skip = DataWritten == 0 ? HeaderSize : 0;
    const std::uint8_t* sound = packet.Data + skip;
    const std::size_t soundSize = packet.Size - skip;
    auto* devices = StorageDevices.load();
    std::shared_ptr<TFileCompleteInfo> info;
    if (failedHeader) {
        File.close();
        sys::deleteFile(FileName);
        info = StatusEntry;
    } else {
        std::array<TFileCompleteInfo::Entry, DeviceCount> base{};
        {
            // Another device's writer may be finishing its entry of the record right now.
            std::lock_guard lock(*OwnerLock);
            if (StatusEntry) base = StatusEntry->Entries;
        }
        Complete(true, false);
        info = Continuation(base);
        header.Start = Now();
    }
    const auto name = RecordFileName(header);
    FileName = (devices != nullptr ? devices->GetFolderPath(0) : FallbackRoot) + "\\" + name;
    if (!CreateFolders(FolderOf(FileName))) {
        PostAlert(LoadStr(EStr::FolderNotCreated) + FolderOf(FileName), SevError);
    }
    FileName = FreeName(FileName);
    {
        std::lock_guard lock(*OwnerLock);
        StatusEntry = info;
    }
    DataWritten = 0;
    // The rest of the record goes here: each packet reaches the disk before the next, as in
    // the file it continues.
    File = sys::File::open(FileName, sys::OpenMode::CreateAlways, {.writeThrough = true});
    if (!File) {
        const auto code = sys::lastError();
        PostAlert(LoadStr(EStr::CreateError) + FileName + LoadStr(EStr::SystemSays) +
                      sys::errorText(code),
                  SevError);
        GiveUpContinuation(failedHeader);
        return;
    }
    std::uint8_t bytes[HeaderSize];
    const bool ok = BuildHeader(header, bytes) && File.write(bytes, HeaderSize) &&
                    (soundSize == 0 || File.write(sound, soundSize));
    if (!ok) {
        PostAlert(FileName + LoadStr(EStr::WriteError), SevError);
        // No sound in it: the record goes on in another file once the disk takes one.
        File.close();
        sys::deleteFile(FileName);
        GiveUpContinuation(failedHeader);
        return;
    }
    std::memcpy(HeaderBytes.data(), bytes, HeaderSize);
    DataWritten = static_cast<std::int64_t>(HeaderSize + soundSize);
    {
        std::lock_guard lock(History->Lock);
        if (failedHeader && !History->Items.empty()) {
            History->Items.back().FileName = FileName;
        } else {
            History->Items.push_back({header.Start, 0, FileName});
        }
    }
    TThreadGUI::PostHistoryChanged(Source);
}

// The continuation could not be made: the record waits for the disk. A record whose first
// file held no sound either ends failed; one whose sound is in its finished first file needs
// no word about the part that did not start.
void TWriteFileSync::GiveUpContinuation(bool failedHeader) {
    Suspend();
    if (failedHeader) {
        Complete(false, false);
        return;
    }
    std::lock_guard lock(*OwnerLock);
    StatusEntry.reset();
}

void TWriteFileSync::Complete(bool ok, bool trimTail) {
    // The file is cut and closed before the entry is marked: once every device has marked
    // its entry, the completion stores the record's times, and nothing may touch a file
    // after that.
    if (File) {
        // The detector's stop delay leaves silence at the end; cut it, but never into the
        // header: a record with no more sound than the trim stays whole.
        const auto trim = static_cast<std::int64_t>(TailTrim.load());
        const auto size = File.size();
        if (StatusEntry && ok && trimTail && trim < 0 && size > 0 &&
            size - static_cast<std::int64_t>(HeaderSize) > -trim) {
            File.truncate(size + trim);
        }
        // Every write was synced already, so the sound is on the disk; a disk that still
        // reports a failure at the close is worth the operator's look.
        if (!File.close() && ok && StatusEntry) PostAlert(FileName + LoadStr(EStr::WriteError), SevError);
    }
    if (!StatusEntry) return;
    bool allDone = false;
    std::shared_ptr<TFileCompleteInfo> info;
    {
        std::lock_guard lock(*OwnerLock);
        info = std::move(StatusEntry);
        StatusEntry.reset();
        if (Orphaned) return;  // the source is gone; its record was let go without this drive
        auto& entry = info->Entries[static_cast<std::size_t>(Device)];
        // An entry no longer pending was let go meanwhile and handed on without this device.
        if (entry.Status == DeviceStatus::Pending) {
            entry.Status = ok ? DeviceStatus::Done : DeviceStatus::Deferred;
            entry.Path = FileName;
            allDone = std::none_of(info->Entries.begin(), info->Entries.end(),
                                   [](const auto& e) { return e.Status == DeviceStatus::Pending; });
        }
    }
    if (allDone && CompletionThread != nullptr) CompletionThread->Put(info);
    if (Device == 0) {
        const auto now = Now();
        {
            std::lock_guard lock(History->Lock);
            auto& items = History->Items;
            if (!items.empty()) items.back().End = now;
            while (items.size() > HistoryKeep && items.front().Start < now - HistoryAge) {
                items.pop_front();
            }
        }
        TThreadGUI::PostHistoryChanged(Source);
    }
}

TWriteFileSync3::TWriteFileSync3() {
    ResetFileInfo(Header);
    auto* devices = StorageDevices.load();
    for (int i = 0; i < DeviceCount; ++i) {
        if (i == 0 || (devices != nullptr && devices->IsConfigured(i))) {
            Writers[static_cast<std::size_t>(i)] = std::make_unique<TWriteFileSync>(this, i, &History);
        }
    }
}

TWriteFileSync3::~TWriteFileSync3() {
    for (auto& writer : Writers) {
        if (!writer) continue;
        std::lock_guard lock(*Lock);
        if (writer->Busy.load()) {
            // Its writer thread is held by a drive that does not answer: the writer stays
            // behind for it and touches nothing of this source when the drive returns.
            writer->Orphaned = true;
            KeepLeftBehind(writer.release());
        }
    }
}

TFileInfo TWriteFileSync3::NextHeader(double start) {
    std::lock_guard lock(HeaderLock);
    Header.Start = start;
    return Header;
}

void TWriteFileSync3::StartRecord(const TFileInfo& header) {
    BytesInFile = 0;
    OverlapFill = 0;
    auto* devices = StorageDevices.load();
    auto info = std::make_shared<TFileCompleteInfo>();
    const auto name = RecordFileName(header);
    // A deferred copy is made from the hard disk's file. With the hard disk in error there
    // will be none, so a removable disk that works takes the record at once instead.
    const bool hardDiskDown = devices != nullptr && devices->HasError(0);
    for (std::size_t u = 1; u < DeviceCount; ++u) {
        if (devices == nullptr || devices->HasError(static_cast<int>(u)) || !LettingGo[u].load()) continue;
        std::lock_guard announce(AnnounceLocks[u]);
        LettingGo[u] = false;  // the drive was taken back
    }
    {
        std::lock_guard lock(*Lock);
        for (int i = 0; i < DeviceCount; ++i) {
            const auto u = static_cast<std::size_t>(i);
            Direct[u] = false;
            auto& entry = info->Entries[u];
            if (!Writers[u] || devices == nullptr || !devices->IsUsed(i)) {
                entry.Status = DeviceStatus::Unused;
                continue;
            }
            // A removable drive in error takes the record later, by a copy: its writer may be
            // held by a drive that stopped answering, and the record must not wait for it.
            const bool removableDown = i > 0 && devices->HasError(i);
            Direct[u] = !removableDown &&
                        (devices->IsDirectWrite(i) || (i > 0 && hardDiskDown));
            entry.Status = Direct[u] ? DeviceStatus::Pending : DeviceStatus::Deferred;
            entry.Path = devices->GetFolderPath(i) + "\\" + name;
        }
    }
    const auto start = Now();
    if (devices != nullptr) devices->CountFile();
    std::uint8_t bytes[HeaderSize];
    const bool built = BuildHeader(header, bytes);
    for (int i = 0; i < DeviceCount; ++i) {
        const auto u = static_cast<std::size_t>(i);
        if (!Direct[u]) continue;
        // The open carries the header, which the file holds from its creation on.
        auto open = built ? MakeDataPacket(bytes, HeaderSize) : std::make_unique<TIOPacket>(PacketType::Open, 0);
        open->Type = PacketType::Open;
        open->Info = info;
        open->Path = devices->GetFolderPath(i) + "\\" + name;
        open->Start = start;
        Writers[u]->Put(std::move(open));
    }
    RecordOpen = true;
}

void TWriteFileSync3::SplitAndWrite(std::unique_ptr<TIOPacket> packet) {
    const auto P = static_cast<std::int64_t>(packet->Size);
    const auto S = SplitSize, V = OverlapSize, F = BytesInFile;
    if (SplitOn && P > 0 && F + P > S + V) {
        auto d = S + V - F;
        if (d < 0 || d > P) {
            PostAlert(LoadStr(EStr::PacketQueueFault), SevError);
            d = std::clamp<std::int64_t>(d, 0, P);
        }
        PostAlert(LoadStr(EStr::SplittingLongFile), SevInfo);
        Broadcast(MakeDataPacket(packet->Data, static_cast<std::size_t>(d)));
        Broadcast(MakeClosePacket(false));  // a split ends in real sound: nothing to cut
        const double start = Now() - static_cast<double>(P - d) * DaysPerByte(Header.Compression);
        auto overlap = MakeDataPacket(OverlapBuffer.data(), static_cast<std::size_t>(OverlapFill));
        StartRecord(NextHeader(start));
        BytesInFile += static_cast<std::int64_t>(overlap->Size);
        if (overlap->Size > 0) Broadcast(std::move(overlap));
    } else if (SplitOn && F + P > S) {
        const auto c = std::max<std::int64_t>(S - F, 0);
        const auto n = std::min<std::int64_t>(P - c, static_cast<std::int64_t>(OverlapBuffer.size()) - OverlapFill);
        if (n > 0) {
            std::memcpy(OverlapBuffer.data() + OverlapFill, packet->Data + c, static_cast<std::size_t>(n));
            OverlapFill += n;
        }
    }
    BytesInFile += P;
    if (packet->Type == PacketType::Close) RecordOpen = false;
    // The moment of the packet's first byte, where the record goes on should the hard disk
    // lose its file.
    if (packet->Type == PacketType::Data && packet->Start == 0) {
        packet->Start = Now() - static_cast<double>(P) * DaysPerByte(Header.Compression);
    }
    Broadcast(std::move(packet));
}

void TWriteFileSync3::Broadcast(std::unique_ptr<TIOPacket> packet) {
    // A removable drive that failed or stopped answering while it took a record at once
    // gets no more of it: its part is let go, and the record reaches it by a copy.
    if (WriteSubsystem != nullptr) WriteSubsystem->CheckWriters();
    auto* devices = StorageDevices.load();
    for (int i = 1; i < DeviceCount; ++i) {
        const auto u = static_cast<std::size_t>(i);
        if (!Direct[u] || !Writers[u] || devices == nullptr || !devices->HasError(i)) continue;
        Direct[u] = false;
        {
            std::lock_guard announce(AnnounceLocks[u]);
            Writers[u]->LetGoLocked();
        }
        // A writer that still answers closes its file on the drive (one held is let go).
        Writers[u]->Put(MakeClosePacket(false));
    }
    int last = -1;
    for (int i = 0; i < DeviceCount; ++i) {
        if (Direct[static_cast<std::size_t>(i)] && Writers[static_cast<std::size_t>(i)]) last = i;
    }
    for (int i = 0; i < last; ++i) {
        const auto u = static_cast<std::size_t>(i);
        if (!Direct[u] || !Writers[u]) continue;
        auto copy = MakeDataPacket(packet->Data, packet->Size);
        copy->Type = packet->Type;
        copy->TrimTail = packet->TrimTail;
        copy->Start = packet->Start;
        Writers[u]->Put(std::move(copy));
    }
    if (last >= 0) Writers[static_cast<std::size_t>(last)]->Put(std::move(packet));
}

void TWriteFileSync3::CloseRecord() {
    if (!RecordOpen) return;
    SplitAndWrite(MakeClosePacket(false));
}

}  // namespace kv
