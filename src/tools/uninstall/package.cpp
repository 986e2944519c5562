#include "uninstall/package.h"

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/autostart.h"
#include "platform/errors.h"
#include "platform/registry.h"
#include "platform/station.h"

namespace kv::uninstall {

namespace fs = std::filesystem;

namespace {

constexpr const char* MakerKey = "Software\\Harkwell";
constexpr const char* RunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* RunValue = "KV7000";

// $name when set to an absolute path, else the fallback under the home folder.
fs::path xdgFolder(const char* name, const char* fallback) {
    if (const char* value = std::getenv(name); value && *value == '/') return value;
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "/") / fallback;
}

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Deletes a file that may be missing. False when it is there and stays.
bool deleteFile(const fs::path& file) {
    std::error_code ec;
    fs::remove(file, ec);
    return !ec || ec == std::errc::no_such_file_or_directory;
}

}  // namespace

const std::vector<std::string>& PackageFiles() {
    static const std::vector<std::string> files = {
        "Mixer", "Recorder", "Transwav", "WatchDog", "Autoenter",
        "Mixer.html", "Recorder.html",
        // The spoken disk alarm, one per compression a board records in (1 to 6).
        "FloppyMessage1.dat", "FloppyMessage2.dat", "FloppyMessage3.dat",
        "FloppyMessage4.dat", "FloppyMessage5.dat", "FloppyMessage6.dat",
        "first-settings.toml",
    };
    return files;
}

const std::vector<std::string>& PackageKeys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k = {
            "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\KZ310Recorder.exe",
            "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KV7000",
            "Software\\Harkwell\\Recorder 1\\Alert",
        };
        for (const int board : {1, 2, 3, 0}) {
            const std::string key = "Software\\Harkwell\\Recorder 1\\Board" + std::to_string(board);
            for (const int channel : {1, 2, 3, 0}) k.push_back(key + "\\Channel" + std::to_string(channel));
            k.push_back(key);
        }
        for (const char* last : {"DeviceHDD", "DeviceMO1", "DeviceMO2", "Interface", "Users"})
            k.push_back(std::string("Software\\Harkwell\\Recorder 1\\") + last);
        k.push_back("Software\\Harkwell\\Recorder 1");
        k.push_back("Software\\Harkwell\\Mixer\\Messages");
        k.push_back("Software\\Harkwell\\Mixer");
        k.push_back(MakerKey);
        return k;
    }();
    return keys;
}

const std::vector<std::string>& DesktopEntries() {
    static const std::vector<std::string> entries = {
        "kv7000-recorder.desktop", "kv7000-mixer.desktop", "kv7000-uninstall.desktop"};
    return entries;
}

fs::path ApplicationsFolder() {
    return xdgFolder("XDG_DATA_HOME", ".local/share") / "applications";
}

Failures DeleteFiles(const fs::path& programFolder) {
    Failures failed;
    for (const auto& name : PackageFiles()) {
        if (!deleteFile(programFolder / name)) failed.push_back((programFolder / name).string());
    }
    return failed;
}

Failures DeleteKeys() {
    auto& registry = sys::Registry::instance();
    // A file that does not parse shows no keys and takes no change: all of them stay.
    if (const auto problem = registry.problem())
        return {fmt::format("{} ({}, строка {})", sys::stationFile("registry.toml").string(), problem->message, problem->line)};
    Failures failed;
    {
        sys::RegistryBatch batch(registry);
        for (const auto& key : PackageKeys()) {
            if (!registry.keyExists(key)) continue;
            if (key == MakerKey && !registry.subkeys(key).empty()) continue;  // another program's
            if (!registry.deleteKey(key)) failed.push_back("HKEY_LOCAL_MACHINE\\" + key);
        }
        if (registry.valueExists(RunKey, RunValue) && !registry.deleteValue(RunKey, RunValue))
            failed.push_back(std::string("HKEY_LOCAL_MACHINE\\") + RunKey + "\\" + RunValue);
        if (!batch.commit() && failed.empty()) failed.push_back(sys::stationFile("registry.toml").string());
    }
    return failed;
}

Failures DeleteAutostart(const fs::path& programFolder) {
    // The very entry the Recorder's settings write, wherever this station keeps it, and only
    // when it starts this folder's Recorder: another installation's stays. Its file may be
    // gone already, so the paths are compared as written.
    const auto program = sys::autostartProgram();
    if (!program || program->lexically_normal() != (programFolder / "Recorder").lexically_normal())
        return {};
    if (sys::removeAutostart()) return {};
    return {sys::autostartEntryFile().string()};
}

Failures DeleteProgramGroup(const fs::path& programFolder) {
    Failures failed;
    // The entries quote the program path; those of an older package did not.
    const std::string folder = (programFolder / "").string();
    std::string quoted = "Exec=" + sys::desktopString(sys::desktopQuoted(folder));
    quoted.pop_back();  // the closing quote follows the program's name
    const std::string plain = "Exec=" + folder;
    for (const auto& name : DesktopEntries()) {
        const auto entry = ApplicationsFolder() / name;
        std::error_code ec;
        if (!fs::exists(entry, ec)) continue;
        const std::string text = readText(entry);
        if (text.find(quoted) == std::string::npos && text.find(plain) == std::string::npos) continue;
        if (!deleteFile(entry)) failed.push_back(entry.string());
    }
    return failed;
}

}  // namespace kv::uninstall
