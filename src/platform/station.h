#pragma once
// The station folder, the program folder and the computer described by machine.toml.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace kv::sys {

/// $KV7000_HOME, by default $XDG_DATA_HOME/kv7000 (~/.local/share/kv7000). Created on first use.
std::filesystem::path stationFolder();
/// A file that a program writes beside itself: the station folder joined with name.
std::filesystem::path stationFile(const std::string& name);
/// The folder of the running program (from /proc/self/exe); what is shipped is found there.
std::filesystem::path programFolder();
std::filesystem::path programFile(const std::string& name);

enum class DriveType { Fixed, Removable, Remote };

struct DriveConfig {
    char letter = 'c';  // lower case
    DriveType type = DriveType::Fixed;
    std::filesystem::path path;  // the folder that is the drive's root
    std::string device;          // optional block device of a removable drive
};

struct SimulationConfig {
    int boards = 0;       // 0: real boards through libusb
    bool system = false;  // system actions are logged, not done
    double watchdogSpeed = 1;  // WatchDog's clock runs this many times as fast (its minutes pass sooner)
};

struct ParseProblem {
    std::string file;
    int line = 0;
    std::string message;
};

class Machine {
public:
    /// The machine of the current station folder, read once (tests may reload()).
    static const Machine& current();
    static void reload();

    /// Reads machine.toml of a station folder; a missing file gives one fixed drive c.
    static Machine load(const std::filesystem::path& stationFolder);

    const std::map<char, DriveConfig>& drives() const { return drives_; }
    const DriveConfig* drive(char letter) const;  // any case; null when unknown
    /// Letters of the configured drives, in order, lower case.
    std::string letters() const;
    std::string port(const std::string& name) const;  // COM1 -> /dev/ttyS0 by default
    const SimulationConfig& simulation() const { return simulation_; }
    /// Set when machine.toml did not parse; the defaults are then in force.
    const std::optional<ParseProblem>& problem() const { return problem_; }

private:
    std::map<char, DriveConfig> drives_;
    std::map<std::string, std::string> ports_;
    SimulationConfig simulation_;
    std::optional<ParseProblem> problem_;
};

/// True for a station path: a drive letter, a colon and a backslash or slash.
bool isStationPath(const std::string& path);
/// Resolves a station path under its drive's folder. Refuses (InvalidName, PathNotFound or
/// InvalidDrive as last error) a path that would leave the drive: "..", an absolute part, a
/// symbolic link on the way. A host path is returned as it is.
std::optional<std::filesystem::path> resolvePath(const std::string& path);

}  // namespace kv::sys
