#include "platform/volume.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <string_view>

#include "platform/errors.h"
#include "platform/volume_detail.h"
#include "platform/volume_state.h"

namespace kv::sys {

namespace volume {

bool presentOn(const DriveConfig& drive) {
    if (!drive.device.empty()) return device::present(drive);
    if (drive.type == DriveType::Removable) return folder::present(drive);
    // Fixed and remote drives are plain folders whose volume the station never changes.
    struct statvfs vfs {};
    return ::statvfs(drive.path.c_str(), &vfs) == 0 || failErrno();
}

bool readVolumeOn(const DriveConfig& drive, VolumeInfo& info) {
    info = {};
    if (!drive.device.empty()) return device::read(drive, info);
    if (drive.type == DriveType::Removable) return folder::read(drive, info);
    struct statvfs vfs {};
    if (::statvfs(drive.path.c_str(), &vfs) != 0) return failErrno();
    const auto fsid = static_cast<std::uint64_t>(vfs.f_fsid);
    info.serial = static_cast<std::uint32_t>(fsid ^ (fsid >> 32));
    info.fileSystem = "folder";
    return true;
}

DiskSpace spaceOn(const DriveConfig& drive) {
    DiskSpace space;
    if (!presentOn(drive)) return space;
    struct statvfs vfs {};
    if (::statvfs(drive.path.c_str(), &vfs) != 0) {
        failErrno();
        return space;
    }
    space.freeBytes = static_cast<std::int64_t>(vfs.f_bavail * vfs.f_frsize);
    space.totalBytes = static_cast<std::int64_t>(vfs.f_blocks * vfs.f_frsize);
    return space;
}

}  // namespace volume

namespace {

const DriveConfig* findDrive(char letter) {
    const auto* drive = Machine::current().drive(letter);
    if (!drive) setLastError(InvalidDrive);
    return drive;
}

bool hasDevice(const DriveConfig& drive) {
    return !drive.device.empty();
}

bool present(const DriveConfig& drive) {
    return volume::presentOn(drive);
}

const DriveConfig* removable(char letter) {
    const auto* drive = findDrive(letter);
    if (drive && drive->type != DriveType::Removable) {
        setLastError(NotSupported);
        return nullptr;
    }
    return drive;
}

// Decodes one UTF-8 character at text[i]; advances i. 0xFFFFFFFF for a malformed one.
char32_t nextCodePoint(std::string_view text, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80) return lead;
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (extra < 0 || lead > 0xF4) return 0xFFFFFFFF;
    char32_t cp = lead & (0x3F >> extra);
    for (; extra > 0; --extra) {
        if (i >= text.size()) return 0xFFFFFFFF;
        const auto next = static_cast<unsigned char>(text[i++]);
        if ((next & 0xC0) != 0x80) return 0xFFFFFFFF;
        cp = (cp << 6) | (next & 0x3F);
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFFFFFF;
    return cp;
}

}  // namespace

std::optional<DriveType> driveKind(char letter) {
    const auto* drive = findDrive(letter);
    if (!drive) return std::nullopt;
    return drive->type;
}

bool mediumPresent(char letter) {
    const auto* drive = findDrive(letter);
    return drive && present(*drive);
}

bool readVolume(char letter, VolumeInfo& info) {
    info = {};
    const auto* drive = findDrive(letter);
    return drive && volume::readVolumeOn(*drive, info);
}

DiskSpace volumeSpace(char letter) {
    const auto* drive = findDrive(letter);
    return drive ? volume::spaceOn(*drive) : DiskSpace{};
}

bool lockMedium(char letter) {
    const auto* drive = findDrive(letter);
    if (!drive) return false;
    // Only a removable device can have a lock; everything else has nothing to lock.
    if (drive->type != DriveType::Removable || !hasDevice(*drive)) return true;
    return volume::device::lock(*drive, true);
}

bool unlockMedium(char letter) {
    const auto* drive = findDrive(letter);
    if (!drive) return false;
    if (drive->type != DriveType::Removable || !hasDevice(*drive)) return true;
    return volume::device::lock(*drive, false);
}

bool flushVolume(char letter) {
    const auto* drive = findDrive(letter);
    if (!drive) return false;
    if (hasDevice(*drive)) return volume::device::flush(*drive);
    return volume::folder::flush(*drive);
}

bool ejectMedium(char letter) {
    const auto* drive = removable(letter);
    if (!drive) return false;
    return hasDevice(*drive) ? volume::device::eject(*drive) : volume::folder::eject(*drive);
}

bool loadMedium(char letter) {
    const auto* drive = removable(letter);
    if (!drive) return false;
    return hasDevice(*drive) ? volume::device::load(*drive) : volume::folder::load(*drive);
}

bool canFormat(char letter) {
    const auto* drive = removable(letter);
    if (!drive) return false;
    return hasDevice(*drive) ? volume::device::canFormat(*drive) : volume::folder::present(*drive);
}

bool mediumBlank(char letter) {
    const auto* drive = removable(letter);
    if (!drive || !hasDevice(*drive)) return false;
    VolumeInfo info;
    // The probe finds no file system on a device it could read.
    if (volume::probe(drive->device, info)) return info.fileSystem.empty();
    return lastError() == NotReady;
}

bool formatVolume(char letter, const std::string& label) {
    const auto* drive = removable(letter);
    if (!drive) return false;
    return hasDevice(*drive) ? volume::device::format(*drive, label)
                             : volume::folder::format(*drive, label);
}

LabelRules labelRules(char letter) {
    const auto* drive = findDrive(letter);
    if (!drive || !hasDevice(*drive)) return LabelRules::Exfat;
    return volume::device::labelRules(*drive);
}

bool setVolumeLabel(char letter, const std::string& label) {
    const auto* drive = removable(letter);
    if (!drive) return false;
    return hasDevice(*drive) ? volume::device::setLabel(*drive, label)
                             : volume::folder::setLabel(*drive, label);
}

bool validVolumeLabel(const std::string& label, LabelRules rules) {
    constexpr std::string_view Refused = "\"*/:<>?\\|";
    constexpr std::string_view RefusedOnFat = "+,.;=[]";
    std::size_t units = 0;
    for (std::size_t i = 0; i < label.size();) {
        const char32_t cp = nextCodePoint(label, i);
        if (cp == 0xFFFFFFFF || cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) return false;
        if (cp < 0x80 && Refused.find(static_cast<char>(cp)) != std::string_view::npos)
            return false;
        if (rules == LabelRules::Fat &&
            (cp >= 0x80 || RefusedOnFat.find(static_cast<char>(cp)) != std::string_view::npos))
            return false;
        units += cp >= 0x10000 ? 2 : 1;
    }
    // FAT pads a label with blanks, so a trailing one would not come back.
    if (!label.empty() && label.back() == ' ') return false;
    return units <= 11;
}

// The watch runs on the main thread: it asks the drives' probes and never the drives. A drive
// that does not answer has neither come nor gone.
namespace {
constexpr std::chrono::milliseconds WatchWait{200};
}  // namespace

MediumWatch::MediumWatch() {
    for (const auto& [letter, drive] : Machine::current().drives()) {
        if (drive.type != DriveType::Removable) continue;
        const auto state = firstDriveState(letter, WatchWait);
        last_.push_back({letter, state.present});
        known_.push_back(state.known);
    }
}

std::vector<MediumWatch::Change> MediumWatch::poll() {
    std::vector<Change> changes;
    for (std::size_t i = 0; i < last_.size(); ++i) {
        auto& state = last_[i];
        const auto now = freshDriveState(state.letter, WatchWait);
        if (!now.known || !now.answering) continue;
        if (known_[i] && now.present != state.present) changes.push_back({state.letter, now.present});
        state.present = now.present;
        known_[i] = true;
    }
    return changes;
}

}  // namespace kv::sys
