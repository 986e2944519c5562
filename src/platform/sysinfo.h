#pragma once
// Facts about this computer and this program: memory, the program's version, whether the
// system is one the station runs on, and the screen saver.
#include <cstdint>
#include <optional>
#include <string>

namespace kv::sys {

/// Memory figures in bytes. The page file is swap; what a program can still commit is the
/// available memory plus the free swap, so that is the available page file.
struct MemoryStatus {
    std::uint64_t totalPhysical = 0;
    std::uint64_t availablePhysical = 0;
    std::uint64_t totalPageFile = 0;      // physical memory plus swap
    std::uint64_t availablePageFile = 0;  // available memory plus free swap
    std::uint64_t totalVirtual = 0;       // address space of this process
    std::uint64_t availableVirtual = 0;
};
/// A fresh snapshot. Zeros with the last error when the system does not tell.
MemoryStatus memoryStatus();

/// The version compiled into every program of the station.
struct VersionInfo {
    std::string product;  // "KV7000"
    std::string version;  // "1.0.6"
    int major = 0;
    int minor = 0;
    int patch = 0;
};
const VersionInfo& programVersion();

/// The running kernel's release ("6.1.0-18-amd64").
std::string systemVersion();
/// Empty when the station can run here: Linux 4 or newer with eventfd and pidfd. Otherwise a
/// Russian message for the operator that says what is missing.
std::optional<std::string> unsupportedSystem();

/// Starts (true) or ends (false) the screen saver. On a station whose machine.toml says
/// [simulation] system = true the action is written to system-actions.log in its place.
/// False with the last error when the desktop has no way to do it (NotSupported).
bool setScreenSaver(bool on);


/// Asks the system to restart the computer (systemd's reboot, which needs the rights to it).
/// On a simulated station the request is written to system-actions.log in its place.
bool restartComputer();

}  // namespace kv::sys
