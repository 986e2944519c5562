#pragma once
// The two kinds of volume behind volume.h, and the helpers they share. Private to the layer.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/station.h"
#include "platform/volume.h"

namespace kv::sys::volume {

// A folder drive: the folder is the medium.
namespace folder {
inline constexpr const char* InfoName = ".kv7000-volume";
bool present(const DriveConfig& drive);
bool read(const DriveConfig& drive, VolumeInfo& info);
bool flush(const DriveConfig& drive);
bool eject(const DriveConfig& drive);
bool load(const DriveConfig& drive);
bool format(const DriveConfig& drive, const std::string& label);
bool setLabel(const DriveConfig& drive, const std::string& label);
}  // namespace folder

// A drive with a block device.
namespace device {
bool present(const DriveConfig& drive);
bool read(const DriveConfig& drive, VolumeInfo& info);
bool flush(const DriveConfig& drive);
bool lock(const DriveConfig& drive, bool prevent);
bool eject(const DriveConfig& drive);
bool load(const DriveConfig& drive);
bool canFormat(const DriveConfig& drive);
bool format(const DriveConfig& drive, const std::string& label);
LabelRules labelRules(const DriveConfig& drive);
bool setLabel(const DriveConfig& drive, const std::string& label);
}  // namespace device

/// What volume.h's calls do for a drive given by its configuration: presence, label and serial
/// number, and space. They may block as long as the drive's file system does.
bool presentOn(const DriveConfig& drive);
bool readVolumeOn(const DriveConfig& drive, VolumeInfo& info);
DiskSpace spaceOn(const DriveConfig& drive);

/// One line of /proc/self/mountinfo.
struct MountEntry {
    dev_t devno = 0;
    std::string mountPoint;
    std::string fsType;
    std::string source;
};
std::vector<MountEntry> readMounts();
/// The mount on top of a folder, if the folder is a mount point.
std::optional<MountEntry> mountAt(const std::filesystem::path& folder);

/// What libblkid finds on a device (or, for a reader without access to it, what udev recorded).
/// False with the station's error when the device cannot be read.
bool probe(const std::string& device, VolumeInfo& info);
/// A volume id as blkid prints it ("A567-AB87", a UUID) reduced to 32 bits: its last eight
/// hexadecimal digits. 0 when it has none.
std::uint32_t serialFromId(const std::string& id);

/// Runs a program from an argument list, never through a shell, with its input and output on
/// /dev/null. argv[0] is looked up in PATH and in /usr/sbin and /sbin. The exit status, or -1
/// (with the last error set) when it could not run.
int run(const std::vector<std::string>& argv);
/// Full path of a program as run() finds it; empty when it is not installed.
std::string findProgram(const std::string& name);

}  // namespace kv::sys::volume
