#include "engine/device.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "engine/alerts.h"
#include "engine/copysink.h"
#include "engine/sources.h"
#include "engine/strings.h"
#include "engine/threadcopy.h"
#include "foundation/common.h"
#include "foundation/exceptions.h"
#include "foundation/fileitem.h"
#include "foundation/names.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/filesystem.h"
#include "platform/volume.h"
#include "platform/volume_state.h"

namespace kv {

std::atomic<TDevice*> StorageDevices{nullptr};
void (*StartEmergencyCleanup)() = nullptr;

namespace {

constexpr std::int64_t Megabyte = 1048576;
// What a removable drive is asked costs the asker at most this; a healthy drive answers in
// milliseconds, and one already out longer than this is not waited for at all.
constexpr std::chrono::milliseconds FreshWait{300};
// At construction the probes' first answers are waited for this long, together.
constexpr std::chrono::milliseconds FirstWait{2000};
// The text of an answer that came back again.
constexpr const char* AnswersAgainText = "Устройство снова отвечает: ";
constexpr double MinutesPerDay = 1440.0;

char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}
char Upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}
bool IsLetter(char c) {
    return c >= 'a' && c <= 'z';
}

std::string RootOf(char letter) {
    return letter ? std::string(1, letter) + ":\\" : std::string();
}

std::string Lowered(std::string text) {
    for (auto& c : text) c = Lower(c);
    return text;
}

std::int64_t LimitOf(const TDeviceOptions& device, char letter) {
    return device.Limit[static_cast<std::size_t>(letter - 'a')];
}

// A drive takes records only if a file can really be made, made durable and removed in its
// root: free space alone says nothing of a drive that went read-only or lost its medium.
bool ProbeWrite(char letter) {
    const std::string path = RootOf(letter) + ".kv7000-probe";
    auto file = sys::File::open(path, sys::OpenMode::CreateAlways);
    if (!file) return false;
    const char byte = 0;
    const bool written = file.write(&byte, 1) && file.sync();
    const bool closed = file.close();
    const bool deleted = sys::deleteFile(path);
    return written && closed && deleted;
}

}  // namespace

int CollectPendingCopies(THistoryList& history, TDateTime now, int overlapMinutes, int overlapItems,
                         std::vector<THistoryItem>& out) {
    const TDateTime young = overlapMinutes / MinutesPerDay;
    int taken = 0;
    std::lock_guard guard(history.Lock);
    for (auto it = history.Items.rbegin(); it != history.Items.rend(); ++it) {
        if (now - it->Start < young || taken < overlapItems) {
            out.push_back(*it);
            ++taken;
        }
    }
    return taken;
}

TDevice::TDevice(const TOptions& options) : Options(options) {
    LetterDevice.fill(-1);
    auto own = [this](char letter, int device) {
        LetterDevice[static_cast<unsigned char>(letter)] = device;
        LetterDevice[static_cast<unsigned char>(Lower(letter))] = device;
        LetterDevice[static_cast<unsigned char>(Upper(letter))] = device;
    };
    for (char c : Options.Device[0].Drives) own(c, 0);
    for (int i = 1; i < DeviceCount; ++i) {
        const auto& drives = Options.Device[static_cast<std::size_t>(i)].Drives;
        if (!drives.empty()) own(drives[0], i);
    }

    for (int i = 0; i < DeviceCount; ++i) {
        InUse[static_cast<std::size_t>(i)] = Options.Device[static_cast<std::size_t>(i)].CanUse;
        ClearError(i);
    }
    // The hard disk always records, whatever its stored CanUse says.
    InUse[0] = true;
    AnyRemovable = InUse[1] || InUse[2];

    DirectWrite[0] = true;
    DirectWrite[1] = Options.NoLazyWrite;
    DirectWrite[2] = Options.NoLazyWrite && !Options.SequentalMode;

    ChooseHardDisk();
    for (int i = 1; i < DeviceCount; ++i) {
        const auto& drives = Options.Device[static_cast<std::size_t>(i)].Drives;
        Root[static_cast<std::size_t>(i)] =
            drives.empty() ? std::string() : RootOf(Lower(drives[0]));
        LockAllowed[static_cast<std::size_t>(i)] = Options.Device[static_cast<std::size_t>(i)].Lock;
        EjectAllowed[static_cast<std::size_t>(i)] =
            Options.Device[static_cast<std::size_t>(i)].Eject;
    }

    {
        std::unique_lock folders(FolderLock);
        FolderName = HourFolderName(Now());
        SetFolderPathsLocked();
        FilesInFolder = 0;
        FilesInFolderLimit = Options.FilesInFolderLimit;
    }

    // The probes start together, so a drive that hangs costs the start FirstWait once.
    for (int i = 1; i < DeviceCount; ++i) {
        if (Probed(i)) sys::driveState(Letter(i));
    }
    const auto deadline = std::chrono::steady_clock::now() + FirstWait;
    for (int i = 1; i < DeviceCount; ++i) {
        if (!Probed(i)) continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        sys::firstDriveState(Letter(i), std::max(left, std::chrono::milliseconds(0)));
    }
    for (int i = 0; i < DeviceCount; ++i) ReadVolumeInfo(i);
    for (int i = 1; i < DeviceCount; ++i) {
        if (IsConfigured(i)) LockMedia(i);
    }
}

TDevice::~TDevice() {
    EjectTimer.Cancel();
    for (int i = 1; i < DeviceCount; ++i) {
        if (IsConfigured(i)) UnlockMedia(i);
    }
}

void TDevice::SetFolderPathsLocked() {
    for (std::size_t i = 0; i < DeviceCount; ++i) {
        FolderPath[i] = Root[i].empty() ? std::string() : Root[i] + FolderName;
    }
}

bool TDevice::IsConfigured(int i) const {
    if (!Valid(i)) return false;
    if (i == 2) return Options.Device[2].CanUse || Options.SequentalMode;
    if (i == 0) return true;
    return Options.Device[1].CanUse;
}

bool TDevice::IsUsed(int i) const {
    return Valid(i) && InUse[static_cast<std::size_t>(i)];
}

bool TDevice::IsDirectWrite(int i) const {
    return Valid(i) && DirectWrite[static_cast<std::size_t>(i)];
}

std::string TDevice::GetRoot(int i) const {
    if (!Valid(i)) return {};
    std::shared_lock folders(FolderLock);
    return Root[static_cast<std::size_t>(i)];
}

char TDevice::Letter(int i) const {
    const std::string root = GetRoot(i);
    return root.empty() ? 0 : root[0];
}

std::string TDevice::GetFolderPath(int i) const {
    if (!Valid(i)) return {};
    std::shared_lock folders(FolderLock);
    return FolderPath[static_cast<std::size_t>(i)];
}

void TDevice::CountFile() {
    std::unique_lock folders(FolderLock);
    if (++FilesInFolder > FilesInFolderLimit) {
        FolderName = HourFolderName(Now());
        SetFolderPathsLocked();
        FilesInFolder = 0;
    }
}

void TDevice::ChooseHardDisk() {
    const auto& hdd = Options.Device[0];
    const std::string drives = Lowered(hdd.Drives);
    bool cleanup = false;
    {
        std::lock_guard state(StateLock);
        const char current = Letter(0);
        char letter = current ? current : (drives.empty() ? 0 : drives[0]);
        // With three drives or more, the current one (which may just have failed) gets a rest.
        const char skip = drives.size() > 2 ? current : 0;

        struct Candidate {
            char letter;
            std::int64_t margin;
            std::int64_t reserve;
        };
        std::vector<Candidate> room;  // drives at or above their reserve, best first
        for (char c : drives) {
            if (!IsLetter(c) || (skip && c == skip)) continue;
            const std::int64_t reserve = LimitOf(hdd, c);
            const std::int64_t margin = sys::diskSpace(RootOf(c)).freeBytes - reserve * Megabyte;
            if (margin < 0) continue;
            room.push_back({c, margin, reserve});
        }
        // An equal margin keeps the earlier letter.
        std::stable_sort(room.begin(), room.end(), [](const Candidate& a, const Candidate& b) {
            return a.margin > b.margin;
        });

        std::int64_t reserve = 0;
        if (!room.empty()) {
            const Candidate* chosen = &room.front();
            if (InError[0]) {
                // Recording resumes on the best drive that is really writable.
                for (const auto& candidate : room) {
                    if (ProbeWrite(candidate.letter)) {
                        chosen = &candidate;
                        ClearError(0);
                        break;
                    }
                }
            }
            letter = chosen->letter;
            reserve = chosen->reserve;
        }

        if (letter) {
            std::unique_lock folders(FolderLock);
            Root[0] = RootOf(letter);
            if (!FolderPath[0].empty()) FolderPath[0][0] = letter;
        }
        HddReserveMB = reserve;
        cleanup = IsBelowReserve();
    }
    if (cleanup && StartEmergencyCleanup) StartEmergencyCleanup();
}

void TDevice::CheckHardDisk() {
    if (HasError(0) || IsBelowReserve()) ChooseHardDisk();
}

std::int64_t TDevice::FreeMegabytes() const {
    return sys::diskSpace(GetRoot(0)).freeBytes / Megabyte;
}

bool TDevice::IsBelowReserve() const {
    return HddReserveMB >= FreeMegabytes();
}

int TDevice::DeviceOfLetter(char c) const {
    return LetterDevice[static_cast<unsigned char>(c)];
}

bool TDevice::HasError(int i) const {
    return !Valid(i) || InError[static_cast<std::size_t>(i)];
}

bool TDevice::HasErrorByLetter(char c) const {
    const int device = DeviceOfLetter(c);
    return device < 0 || HasError(device);
}

void TDevice::CollectPending(int i) {
    auto list = std::make_unique<std::vector<THistoryItem>>();
    const TDateTime now = Now();
    int taken = 0;
    for (auto& slot : ChannelSources) {
        TSourceBase* source = slot.load();
        if (!source) continue;
        taken += CollectPendingCopies(source->History, now, Options.OverlapMinutes,
                                      Options.OverlapItems, *list);
    }
    PendingCopies[static_cast<std::size_t>(i)] = std::move(list);
    PostAlert(LoadStr(EStr::CopiesOnChange) + std::to_string(i) +
                  LoadStr(EStr::CopiesOnChangeCount) + std::to_string(taken) +
                  LoadStr(EStr::CopiesOnChangeUnit),
              SevInfo);
}

// In sequential mode only one removable drive records at a time; when it fails the other
// takes over, and with it the list of what the failed drive's replacement must receive.
void TDevice::SwitchSequential(int failed) {
    const auto from = static_cast<std::size_t>(failed);
    const auto to = static_cast<std::size_t>(3 - failed);
    InUse[from] = false;
    InUse[to] = true;
    // A repeated error of the same drive has no list of its own: the one handed over at its
    // first error stays with the other drive.
    if (PendingCopies[from]) {
        if (PendingCopies[to]) PostAlert(LoadStr(EStr::PendingListLeak), SevError);
        PendingCopies[to] = std::move(PendingCopies[from]);
    }
    DirectWrite[to] = Options.NoLazyWrite;
}

void TDevice::SetErrorLocked(int i, std::uint32_t code, bool& ejectAfter) {
    const auto d = static_cast<std::size_t>(i);
    if (!InError[d] && !PendingCopies[d]) CollectPending(i);
    InError[d] = true;
    ErrorCode[d] = code;
    ErrorTime[d] = Now();
    PostAlert(LoadStr(EStr::DeviceErrorSet) + std::to_string(i) + LoadStr(EStr::DeviceErrorCode) +
                  std::to_string(code) + " - " + sys::errorText(code),
              SevError);
    if (Options.SequentalMode && i != 0) SwitchSequential(i);
    if (i == 0) {
        ChooseHardDisk();
        CountFile();
    } else if (code == sys::WriteFault || code == sys::DiskFull) {
        ejectAfter = true;
    }
}

void TDevice::SetError(int i, std::uint32_t code) {
    if (!Valid(i)) return;
    bool ejectAfter = false;
    {
        std::lock_guard state(StateLock);
        SetErrorLocked(i, code, ejectAfter);
    }
    // Flushing a medium can take long; the writers must not wait for it on the object's lock.
    if (ejectAfter) EjectIfAllowed(i);
}

void TDevice::SetErrorByLetter(char c, std::uint32_t code) {
    const int device = DeviceOfLetter(c);
    if (device >= 0) SetError(device, code);
}

void TDevice::ClearError(int i) {
    if (!Valid(i)) return;
    const auto d = static_cast<std::size_t>(i);
    std::lock_guard state(StateLock);
    InError[d] = false;
    ErrorCode[d] = 0;
    ErrorTime[d] = 0;
    // An eject still due was for the disk that failed; the one accepted now stays.
    if (i != 0) EjectTimer.Disarm(i);
}

std::int64_t TDevice::GetErrorCode(int i) const {
    return Valid(i) ? ErrorCode[static_cast<std::size_t>(i)].load() : -1;
}

TDateTime TDevice::GetErrorTime(int i) const {
    if (!Valid(i)) return 0;
    std::lock_guard state(StateLock);
    return ErrorTime[static_cast<std::size_t>(i)];
}

std::string TDevice::GetErrorText(int i) const {
    if (!Valid(i)) return LoadStr(EStr::BadDeviceIndex);
    return sys::errorText(static_cast<std::uint32_t>(GetErrorCode(i)));
}

std::int64_t TDevice::TotalBytes(int i) {
    if (!Valid(i)) return 0;
    if (Probed(i)) {
        const auto state = sys::freshDriveState(Letter(i), FreshWait);
        if (!state.known || !state.answering) {
            SetError(i, sys::NotAnswering);
            return -1;
        }
        if (state.space.totalBytes < 0) SetError(i, sys::NotReady);
        return state.space.totalBytes;
    }
    const std::int64_t total =
        DrivesSize(Lowered(Options.Device[static_cast<std::size_t>(i)].Drives));
    if (total == -1) SetError(i, sys::NotReady);
    return total;
}

std::int64_t TDevice::FreeBytes(int i) {
    if (!Valid(i)) return 0;
    if (Probed(i)) {
        const auto state = sys::freshDriveState(Letter(i), FreshWait);
        if (!state.known || !state.answering) {
            SetError(i, sys::NotAnswering);
            return 0;
        }
        if (state.space.freeBytes < 0) {
            SetError(i, sys::NotReady);
            return 0;
        }
        return state.space.freeBytes;
    }
    const std::int64_t free =
        DrivesFree(Lowered(Options.Device[static_cast<std::size_t>(i)].Drives));
    if (free == -1) {
        SetError(i, sys::NotReady);
        return 0;
    }
    return free;
}

bool TDevice::Probed(int i) const {
    return i > 0 && Valid(i) && IsConfigured(i) && Letter(i) != 0;
}

bool TDevice::IsReadable(int i) const {
    if (!Valid(i)) return false;
    const char letter = Letter(i);
    if (!letter) return false;
    if (!Probed(i)) return sys::volumeSpace(letter).totalBytes >= 0;
    const auto state = sys::freshDriveState(letter, FreshWait);
    return state.known && state.answering && state.present && state.space.totalBytes >= 0;
}

bool TDevice::IsAnswering(int i) const {
    if (!Probed(i)) return Valid(i);
    const auto state = sys::driveState(Letter(i));
    return state.known && state.answering;
}

void TDevice::WatchAnswers() {
    for (int i = 1; i < DeviceCount; ++i) {
        if (!Probed(i)) continue;
        const auto state = sys::driveState(Letter(i));
        const bool hung = !state.known || !state.answering;
        const bool shownHung = HasError(i) && GetErrorCode(i) == sys::NotAnswering;
        if (hung) {
            // A drive already in error takes nothing and keeps the error the operator knows
            // (a disk he is changing, one taken out).
            if (!HasError(i)) SetError(i, sys::NotAnswering);
            continue;
        }
        if (!shownHung) continue;
        if (!state.present || !state.volumeRead) {
            SetError(i, sys::NotReady);  // the operator changes the disk as for any failed one
            continue;
        }
        bool sameDisk = false;
        {
            std::lock_guard guard(StateLock);
            const auto d = static_cast<std::size_t>(i);
            const bool neverRead = VolumeSerial[d] == 0 && VolumeLabel[d].empty();
            if (neverRead) {
                // The drive hung before its disk was ever read: it is taken as the start takes a
                // disk that is there.
                VolumeLabel[d] = state.volume.label.substr(0, 256);
                VolumeSerial[d] = state.volume.serial;
            }
            sameDisk = state.volume.serial == VolumeSerial[d] &&
                       state.volume.label.substr(0, 256) == VolumeLabel[d];
        }
        if (!sameDisk) {
            SetError(i, sys::NotReady);
            continue;
        }
        // The disk that was there answers again: what it missed meanwhile is held or queued
        // for it, and the recent records kept for a replacing disk are not needed.
        FreePendingCopies(i);
        ClearError(i);
        PostAlert(AnswersAgainText + GetRoot(i), SevInfo);
        if (auto* copies = CopyThreadObject()) copies->CopyResumeAll();
    }
}

bool TDevice::GetRecordTimeRange(int i, TDateTime& first, TDateTime& last) const {
    first = last = 0;
    const std::string folder = GetFolderPath(i);
    // The journal asks this on the main thread: a drive that does not answer is not searched.
    if (folder.empty() || !IsAnswering(i)) return false;
    const std::string root = RootOf(folder[0]);
    std::vector<sys::DirEntry> folders;
    sys::findFiles(root + "????.??.??  ??.??", folders);
    for (const auto& dated : folders) {
        std::vector<sys::DirEntry> files;
        sys::findFiles(root + dated.name + "\\????_??????.????*", files);
        for (const auto& entry : files) {
            TFileItem item;
            if (!MakeFileItem(item, entry)) continue;
            const TDateTime start = localFileTimeToDateTime(item.Start);
            if (first == 0 || start < first) first = start;
            if (last == 0 || start > last) last = start;
        }
    }
    return first != 0 && last != 0;
}

std::vector<THistoryItem> TDevice::PendingList(int i) const {
    if (!Valid(i)) return {};
    std::lock_guard state(StateLock);
    const auto& list = PendingCopies[static_cast<std::size_t>(i)];
    return list ? *list : std::vector<THistoryItem>();
}

bool TDevice::HasPendingList(int i) const {
    if (!Valid(i)) return false;
    std::lock_guard state(StateLock);
    return PendingCopies[static_cast<std::size_t>(i)] != nullptr;
}

void TDevice::QueuePendingCopies(int i) {
    if (!Valid(i)) return;
    std::unique_ptr<std::vector<THistoryItem>> list;
    char letter = 0;
    {
        std::lock_guard state(StateLock);
        auto& own = PendingCopies[static_cast<std::size_t>(i)];
        if (own) {
            list = std::move(own);
        } else if (Options.SequentalMode && i != 0) {
            list = std::move(PendingCopies[static_cast<std::size_t>(3 - i)]);
        }
        letter = Letter(i);
    }
    if (!list) return;
    // The copy queue calls back into this object from its own thread; hand it the copies
    // without holding the object's lock.
    CopySink* sink = CopyThread.load();
    for (const auto& entry : *list) {
        if (!sink || entry.FileName.empty() || !letter) continue;
        std::string destination = entry.FileName;
        destination[0] = letter;
        sink->AddCopy(entry.FileName, destination);
    }
}

void TDevice::FreePendingCopies(int i) {
    if (!Valid(i)) return;
    std::lock_guard state(StateLock);
    PendingCopies[static_cast<std::size_t>(i)].reset();
}

}  // namespace kv
