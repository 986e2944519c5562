#pragma once
// What a drive's probe last found: presence, space, label and serial number.
//
// A drive that stops answering (a dying USB disk, a FUSE daemon that hangs) blocks every call
// on its file system for as long as it hangs. So nothing that must answer (the main thread, a
// timer) calls volume.h on a removable drive: a probe per drive does, on a thread of its own,
// once a second and whenever asked, and these calls only read what it found. A probe that has
// been out longer than ProbeTimeout says the drive is not answering; it is left to finish (or
// to hang on) by itself, and its drive answers again once it returns.
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/filesystem.h"
#include "platform/volume.h"

namespace kv::sys {

/// How long a probe may be out before its drive counts as not answering.
inline constexpr std::chrono::milliseconds ProbeTimeout{3000};
/// How often a probe looks on its own.
inline constexpr std::chrono::milliseconds ProbePeriod{1000};

struct DriveState {
    bool known = false;      // the probe has answered at least once
    bool answering = true;   // false: a probe has been out longer than ProbeTimeout
    bool present = false;    // a medium is in the drive
    DiskSpace space;         // -1 each without a medium
    bool volumeRead = false; // volume holds the medium's label and serial number
    VolumeInfo volume;
    std::uint32_t error = 0;  // why the medium or its volume could not be read (station code)
};

/// The last answer of the drive's probe, started at the first call. Never waits. An unknown
/// letter is known at once: no medium, error InvalidDrive.
DriveState driveState(char letter);

/// Asks the probe to look again and waits at most `wait` for its answer; a probe that has been
/// out longer than `wait` already is not waited for. The answer, or the last one.
DriveState freshDriveState(char letter, std::chrono::milliseconds wait);

/// Waits at most `wait` for the probe's first answer (starting it if need be).
DriveState firstDriveState(char letter, std::chrono::milliseconds wait);

/// The label to show beside a drive letter, for windows: a removable drive's from its probe
/// (empty while it has none or does not answer), any other drive's read at once.
std::string driveLabel(char letter);

}  // namespace kv::sys
