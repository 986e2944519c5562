#pragma once
// Volumes of the drives of machine.toml: label, serial number, space, and the media of
// removable drives (lock, eject, load, format).
//
// A removable drive comes in two kinds. With a `device` the medium is that block device,
// present while `path` is a mount point of it. Without one the folder `path` itself is the
// medium: present while it exists, its label and serial number kept in a hidden file in it;
// eject renames it aside and putting a folder there again is an insertion.
//
// Every call takes a drive letter (any case). Failures return false (or -1, or nullopt) and
// leave a station error code: InvalidDrive for an unknown letter, NotReady when no medium is
// present, NotSupported for an operation the drive's type does not have, InvalidName for a
// label that the file system cannot hold.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "platform/station.h"

namespace kv::sys {

struct VolumeInfo {
    std::string label;  // UTF-8; empty when the volume has none
    std::uint32_t serial = 0;
    std::string fileSystem;  // "exfat", "vfat", ...; "folder" for a folder drive
};

/// The type machine.toml gives the drive.
std::optional<DriveType> driveKind(char letter);

/// True while a medium is in the drive; a fixed or remote drive has one while its folder can be
/// read. Cheap enough for a timer to call every second.
bool mediumPresent(char letter);

/// Label and serial number of the medium now in the drive.
///
/// A block device's serial is the file system's volume id: FAT and exFAT keep a 32-bit serial,
/// which is returned as it is; a longer id (a UUID, the 64-bit serial of NTFS) is reduced to
/// its last eight hexadecimal digits, which for NTFS are the low 32 bits. A fixed or remote
/// drive without a device has an empty label and the file system id of its folder folded to
/// 32 bits.
bool readVolume(char letter, VolumeInfo& info);

/// Free and total bytes of the medium; -1 each (NotReady) when there is none.
DiskSpace volumeSpace(char letter);

/// Prevents or allows removal of the medium. Succeeds without effect on a drive that has no
/// lock: a folder drive, a fixed or remote drive, a device without a door lock.
bool lockMedium(char letter);
bool unlockMedium(char letter);

/// Writes out what is cached for the medium.
bool flushVolume(char letter);

/// Removable drives only. Flushes, unmounts, allows removal and ejects the medium where the
/// device can; a folder drive's folder is renamed aside. Afterwards no medium is present.
bool ejectMedium(char letter);
/// Removable drives only. Closes the tray where there is one and mounts the medium at the
/// drive's path again; a folder drive succeeds only when its folder is there again. Locking
/// the medium afterwards is the caller's choice.
bool loadMedium(char letter);

enum class LabelRules {
    Fat,    // at most 11 characters of printable ASCII
    Exfat,  // at most 11 UTF-16 units
};

/// The label rules of the medium now in a removable drive: FAT's for a FAT device, exFAT's
/// for everything else (a folder drive keeps any label exFAT could).
LabelRules labelRules(char letter);

/// Removable drives only. Gives the medium now in the drive a new label (empty: none) and
/// keeps its serial number and contents. The label is checked against the medium's rules
/// (InvalidName) and reaches the labelling program as one argument that is never an option.
/// A device is unmounted for it and mounted again.
bool setVolumeLabel(char letter, const std::string& label);

/// True when formatVolume could be tried: a removable drive whose device (or folder) is there
/// and, for a device, whose formatting program is installed.
bool canFormat(char letter);
/// True when the drive's device is there but holds no file system that could be mounted:
/// a medium that only a format makes usable. False for a folder drive.
bool mediumBlank(char letter);
/// Removable drives only, never another type. Erases the medium and gives it the label and a
/// new serial number. A device keeps its file system type (FAT or exFAT; exFAT when it has
/// neither) and is mounted again; a folder drive's folder is emptied and kept.
bool formatVolume(char letter, const std::string& label);

/// True when a file system of the rules can hold label. Control characters, " * / : < > ? \ |
/// and a trailing blank are refused by both; FAT refuses + , . ; = [ ] too. Empty is valid.
bool validVolumeLabel(const std::string& label, LabelRules rules);

/// Notices of media arriving and leaving, by polling: each poll() compares every removable
/// drive with the previous poll (the first with the state at construction). It reads the
/// drives' probes (volume_state.h) and never waits on a drive: one that does not answer has
/// neither come nor gone, and one whose probe has not answered yet is first taken as it is.
class MediumWatch {
public:
    struct Change {
        char letter = 0;
        bool present = false;  // true: a medium arrived; false: it left
    };
    MediumWatch();
    std::vector<Change> poll();

private:
    std::vector<Change> last_;
    std::vector<bool> known_;  // last_ holds an answer of the probe
};

}  // namespace kv::sys
