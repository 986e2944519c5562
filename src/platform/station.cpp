#include "platform/station.h"

#include <fmt/format.h>
#include <pwd.h>
#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <system_error>

#include "platform/errors.h"

namespace kv::sys {

namespace fs = std::filesystem;

namespace {

constexpr const char* HomeVariable = "KV7000_HOME";
constexpr const char* MachineFileName = "machine.toml";
constexpr char DefaultDrive = 'c';
constexpr int DefaultPortCount = 4;

fs::path userHome() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

std::string upper(std::string text) {
    for (auto& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return text;
}

struct MachineFileError {
    int line;
    std::string message;
};

DriveType parseDriveType(const toml::node* node) {
    if (!node) return DriveType::Fixed;
    const auto* text = node->as_string();
    const std::string_view value = text ? std::string_view(text->get()) : std::string_view();
    if (value == "fixed") return DriveType::Fixed;
    if (value == "removable") return DriveType::Removable;
    if (value == "remote") return DriveType::Remote;
    throw MachineFileError{static_cast<int>(node->source().begin.line),
                           "type must be \"fixed\", \"removable\" or \"remote\""};
}

std::string requiredString(const toml::table& table, std::string_view key, int line) {
    const auto* node = table.get(key);
    if (!node || !node->is_string())
        throw MachineFileError{node ? static_cast<int>(node->source().begin.line) : line,
                               fmt::format("{} must be a text", key)};
    return node->as_string()->get();
}

DriveConfig parseDrive(std::string_view key, const toml::node& node, const fs::path& station) {
    const int line = static_cast<int>(node.source().begin.line);
    const auto* table = node.as_table();
    if (key.size() != 1 || !std::isalpha(static_cast<unsigned char>(key[0])) || !table)
        throw MachineFileError{line, fmt::format("drives.{} is not a drive letter", key)};
    DriveConfig drive;
    drive.letter = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
    drive.type = parseDriveType(table->get("type"));
    // A relative folder is taken in the station folder, so a station can be moved whole.
    drive.path = station / requiredString(*table, "path", line);
    if (table->contains("device")) drive.device = requiredString(*table, "device", line);
    return drive;
}

}  // namespace

fs::path stationFolder() {
    fs::path folder;
    const char* home = std::getenv(HomeVariable);
    const char* data = std::getenv("XDG_DATA_HOME");
    if (home && *home) {
        folder = fs::absolute(home);
    } else if (data && *data == '/') {  // a relative XDG_DATA_HOME is to be ignored
        folder = fs::path(data) / "kv7000";
    } else {
        folder = userHome() / ".local" / "share" / "kv7000";
    }
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    return folder;
}

fs::path stationFile(const std::string& name) {
    return stationFolder() / name;
}

fs::path programFolder() {
    static const fs::path folder = [] {
        std::error_code ec;
        const auto exe = fs::read_symlink("/proc/self/exe", ec);
        return ec ? fs::current_path() : exe.parent_path();
    }();
    return folder;
}

fs::path programFile(const std::string& name) {
    return programFolder() / name;
}

namespace {

std::mutex machineLock;

Machine& currentMachine() {
    static Machine machine = Machine::load(stationFolder());
    return machine;
}

}  // namespace

const Machine& Machine::current() {
    std::lock_guard guard(machineLock);
    return currentMachine();
}

void Machine::reload() {
    std::lock_guard guard(machineLock);
    currentMachine() = load(stationFolder());
}

Machine Machine::load(const fs::path& station) {
    Machine machine;
    for (int i = 0; i < DefaultPortCount; ++i)
        machine.ports_[fmt::format("COM{}", i + 1)] = fmt::format("/dev/ttyS{}", i);

    const fs::path file = station / MachineFileName;
    std::error_code ec;
    if (fs::exists(file, ec)) {
        Machine parsed = machine;
        try {
            const toml::table root = toml::parse_file(file.string());
            if (const auto* drives = root["drives"].as_table()) {
                for (const auto& [key, node] : *drives) {
                    DriveConfig drive = parseDrive(key.str(), node, station);
                    parsed.drives_[drive.letter] = drive;
                }
            }
            if (const auto* ports = root["ports"].as_table()) {
                for (const auto& [key, node] : *ports) {
                    if (!node.is_string())
                        throw MachineFileError{static_cast<int>(node.source().begin.line),
                                               fmt::format("ports.{} must be a text", key.str())};
                    parsed.ports_[upper(std::string(key.str()))] = node.as_string()->get();
                }
            }
            parsed.simulation_.boards = root["simulation"]["boards"].value_or(0);
            parsed.simulation_.system = root["simulation"]["system"].value_or(false);
            parsed.simulation_.watchdogSpeed =
                std::max(1.0, root["simulation"]["watchdog_speed"].value_or(1.0));
            machine = std::move(parsed);
        } catch (const toml::parse_error& e) {
            machine.problem_ = ParseProblem{file.string(), static_cast<int>(e.source().begin.line),
                                            std::string(e.description())};
        } catch (const MachineFileError& e) {
            machine.problem_ = ParseProblem{file.string(), e.line, e.message};
        }
    }
    if (machine.drives_.empty()) {
        DriveConfig drive;
        drive.letter = DefaultDrive;
        drive.path = station / "drives" / std::string(1, DefaultDrive);
        fs::create_directories(drive.path, ec);
        machine.drives_[drive.letter] = drive;
    }
    return machine;
}

const DriveConfig* Machine::drive(char letter) const {
    const auto it =
        drives_.find(static_cast<char>(std::tolower(static_cast<unsigned char>(letter))));
    return it == drives_.end() ? nullptr : &it->second;
}

std::string Machine::letters() const {
    std::string out;
    for (const auto& [letter, drive] : drives_) out.push_back(letter);
    return out;
}

std::string Machine::port(const std::string& name) const {
    const auto it = ports_.find(upper(name));
    return it == ports_.end() ? std::string() : it->second;
}

bool isStationPath(const std::string& path) {
    return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
           path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

std::optional<fs::path> resolvePath(const std::string& path) {
    if (path.empty()) {
        fail(PathNotFound);
        return std::nullopt;
    }
    if (!isStationPath(path)) return fs::path(path);
    const DriveConfig* drive = Machine::current().drive(path[0]);
    if (!drive) {
        fail(InvalidDrive);
        return std::nullopt;
    }
    fs::path result = drive->path;
    bool onDisk = true;  // every component so far exists, so the next one is worth a look
    std::size_t begin = 3;
    while (begin <= path.size()) {
        std::size_t end = path.find_first_of("\\/", begin);
        if (end == std::string::npos) end = path.size();
        const std::string_view part(path.data() + begin, end - begin);
        begin = end + 1;
        if (part.empty() || part == ".") continue;
        // ".." would climb out of the drive; a colon would start another drive or a stream.
        if (part == ".." || part.find(':') != std::string_view::npos ||
            part.find('\0') != std::string_view::npos) {
            fail(InvalidName);
            return std::nullopt;
        }
        result /= part;
        if (!onDisk) continue;
        struct stat st {};
        if (::lstat(result.c_str(), &st) != 0) {
            onDisk = false;
        } else if (S_ISLNK(st.st_mode)) {
            fail(InvalidName);
            return std::nullopt;
        }
    }
    return result;
}

}  // namespace kv::sys
