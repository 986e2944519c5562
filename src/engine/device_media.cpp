// The media of the storage devices: volume label and serial number, and the lock, eject and
// load of the removable drives through the volume layer.
#include <chrono>

#include "engine/alerts.h"
#include "engine/device.h"
#include "engine/strings.h"
#include "foundation/exceptions.h"
#include "platform/errors.h"
#include "platform/volume.h"
#include "platform/volume_state.h"

namespace kv {

namespace {

constexpr std::size_t LabelLimit = 256;
constexpr std::chrono::milliseconds FreshWait{300};  // as for the sizes (device.cpp)

// The medium of a removable drive as its probe sees it; a failed read leaves it empty.
bool ProbedVolume(char letter, sys::VolumeInfo& info) {
    info = {};
    const auto state = sys::freshDriveState(letter, FreshWait);
    if (!state.known || !state.answering) return sys::fail(sys::NotAnswering);
    if (!state.volumeRead) return sys::fail(state.error ? state.error : sys::NotReady);
    info = state.volume;
    return true;
}

// The volume could not be reached at all, as opposed to refusing the request.
bool Unreachable(std::uint32_t code) {
    return code == sys::InvalidDrive || code == sys::NotReady || code == sys::NoMediaInDrive;
}

// Reports a failed volume request: text + root + two blanks + the system's reason.
bool Report(EStr refused, const std::string& root) {
    const std::uint32_t code = sys::lastError();
    const EStr text = Unreachable(code) ? EStr::NoDiskAccess : refused;
    PostAlert(LoadStr(text) + root + "  " + sys::errorText(code), SevError);
    return false;
}

}  // namespace

bool TDevice::ReadVolumeInfo(int i) {
    if (!Valid(i)) return false;
    const auto d = static_cast<std::size_t>(i);
    std::lock_guard state(StateLock);
    VolumeLabel[d].clear();
    VolumeSerial[d] = 0;
    const char letter = Letter(i);
    if (!IsConfigured(i) || !letter) return false;
    sys::VolumeInfo info;
    if (!(Probed(i) ? ProbedVolume(letter, info) : sys::readVolume(letter, info))) return false;
    VolumeLabel[d] = info.label.substr(0, LabelLimit);
    VolumeSerial[d] = info.serial;
    return true;
}

bool TDevice::IsOtherMedium(int i) const {
    if (i <= 0 || !Valid(i) || !IsConfigured(i)) return false;
    const char letter = Letter(i);
    sys::VolumeInfo info;
    if (letter) ProbedVolume(letter, info);  // a failed read leaves it empty
    std::lock_guard state(StateLock);
    const auto d = static_cast<std::size_t>(i);
    return info.serial != VolumeSerial[d] || info.label.substr(0, LabelLimit) != VolumeLabel[d];
}

std::string TDevice::GetName(int i) const {
    if (!Valid(i)) return {};
    if (i == 0) return LoadStr(EStr::HardDiskName);
    std::lock_guard state(StateLock);
    return VolumeLabel[static_cast<std::size_t>(i)];
}

std::uint32_t TDevice::GetSerial(int i) const {
    if (!Valid(i)) return 0;
    std::lock_guard state(StateLock);
    return VolumeSerial[static_cast<std::size_t>(i)];
}

bool TDevice::Answers(int i) const {
    if (!Probed(i) || IsAnswering(i)) return true;
    sys::setLastError(sys::NotAnswering);
    Report(EStr::NoDiskAccess, GetRoot(i));
    return false;
}

// Each request below reaches the drive's file system or device: a drive that does not answer
// is not asked, since the request would hang the caller with it.
bool TDevice::FlushVolume(int i) {
    if (!Answers(i)) return false;
    sys::setLastError(sys::Ok);
    if (sys::flushVolume(Letter(i))) return true;
    if (Unreachable(sys::lastError())) Report(EStr::NoDiskAccess, GetRoot(i));
    return false;
}

bool TDevice::LockMedia(int i) {
    if (!Valid(i)) return false;
    if (!LockAllowed[static_cast<std::size_t>(i)]) return true;
    if (!Answers(i)) return false;
    sys::setLastError(sys::Ok);
    return sys::lockMedium(Letter(i)) || Report(EStr::CannotLock, GetRoot(i));
}

bool TDevice::UnlockMedia(int i) {
    if (!Valid(i)) return false;
    if (!LockAllowed[static_cast<std::size_t>(i)]) return true;
    if (!Answers(i)) return false;
    sys::setLastError(sys::Ok);
    return sys::unlockMedium(Letter(i)) || Report(EStr::CannotUnlock, GetRoot(i));
}

bool TDevice::Eject(int i) {
    if (!Valid(i) || !Answers(i)) return false;
    UnlockMedia(i);
    sys::setLastError(sys::Ok);
    return sys::ejectMedium(Letter(i)) || Report(EStr::CannotEject, GetRoot(i));
}

void TDevice::EjectLater(int i) {
    if (i != 1 && i != 2) return;
    if (!FlushVolume(i) && !IsAnswering(i)) return;
    const char letter = Letter(i);
    if (!letter) return;
    EjectTimer.Arm(i, letter, std::chrono::seconds(Options.FlushCacheDelay));
}

void TDevice::EjectIfAllowed(int i) {
    if (Valid(i) && EjectAllowed[static_cast<std::size_t>(i)]) EjectLater(i);
}

bool TDevice::EjectPending(int i) const {
    return (i == 1 || i == 2) && EjectTimer.Pending(i);
}

void TDevice::CancelEject(int i) {
    if (i == 1 || i == 2) EjectTimer.Disarm(i);
}

bool TDevice::Load(int i) {
    if (!Valid(i) || !Answers(i)) return false;
    sys::setLastError(sys::Ok);
    if (!sys::loadMedium(Letter(i))) return Report(EStr::CannotLoad, GetRoot(i));
    LockMedia(i);
    return true;
}

bool TDevice::CanFormat(int i) const {
    if (!Valid(i) || !Answers(i)) return false;
    const char letter = Letter(i);
    sys::setLastError(sys::Ok);
    if (sys::canFormat(letter)) return sys::mediumBlank(letter);
    if (Unreachable(sys::lastError())) Report(EStr::NoDiskAccess, GetRoot(i));
    return false;
}

std::atomic<MediaDialogs*> MediaDialogsHook{nullptr};

void TDevice::Format(int i) {
    if (i != 1 && i != 2) return;
    auto* dialogs = MediaDialogsHook.load();
    if (!dialogs) return;
    if (!HasError(i) || IsReadable(i)) {
        dialogs->Inform(LoadStr(EStr::FormatNotNeeded), LoadStr(EStr::FormatNotNeededCaption));
        return;
    }
    if (!dialogs->AskFormat(LoadStr(EStr::FormatAsk) + GetRoot(i) + LoadStr(EStr::FormatAskTail),
                            LoadStr(EStr::FormatAskCaption)))
        return;
    // The window reports its own outcome; a formatted disk comes in as a new medium.
    dialogs->FormatDrive(Letter(i));
}

TEjectTimer::~TEjectTimer() {
    Cancel();
}

void TEjectTimer::Arm(int slot, char letter, std::chrono::milliseconds delay) {
    std::lock_guard guard(Lock);
    if (Stopping) return;
    auto& due = Slots[static_cast<std::size_t>(slot)];
    due.armed = true;
    due.letter = letter;
    due.at = std::chrono::steady_clock::now() + delay;
    if (!Thread.joinable()) Thread = std::thread([this] { Run(); });
    Wake.notify_all();
}

void TEjectTimer::Cancel() {
    std::thread thread;
    {
        std::lock_guard guard(Lock);
        Stopping = true;
        for (auto& due : Slots) due.armed = false;
        thread = std::move(Thread);
        Wake.notify_all();
    }
    if (thread.joinable()) thread.join();
    std::lock_guard guard(Lock);
    Stopping = false;
}

void TEjectTimer::Disarm(int slot) {
    std::lock_guard guard(Lock);
    Slots[static_cast<std::size_t>(slot)].armed = false;
    Wake.notify_all();
}

bool TEjectTimer::Pending(int slot) const {
    std::lock_guard guard(Lock);
    return Slots[static_cast<std::size_t>(slot)].armed;
}

void TEjectTimer::Run() {
    std::unique_lock guard(Lock);
    while (!Stopping) {
        Due* next = nullptr;
        for (auto& due : Slots) {
            if (due.armed && (!next || due.at < next->at)) next = &due;
        }
        if (!next) {
            Wake.wait(guard);
            continue;
        }
        if (std::chrono::steady_clock::now() < next->at) {
            Wake.wait_until(guard, next->at);
            continue;
        }
        next->armed = false;
        const char letter = next->letter;
        guard.unlock();
        // Nobody is waiting for the outcome; a medium already gone is no fault, and a drive
        // that does not answer keeps its disk.
        const auto state = sys::driveState(letter);
        if (state.known && state.answering) {
            sys::unlockMedium(letter);
            sys::ejectMedium(letter);
        }
        guard.lock();
    }
}

}  // namespace kv
