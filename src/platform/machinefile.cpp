#include "platform/machinefile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/errors.h"
#include "platform/fs_fd.h"
#include "platform/replacefile.h"
#include "platform/station.h"

namespace kv::sys {

namespace fs = std::filesystem;

namespace {

constexpr mode_t FileMode = 0644;

// mountinfo writes blanks, tabs, newlines and backslashes of a path as \ooo.
std::string unescapeMountPath(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (std::isdigit(static_cast<unsigned char>(digits[0]))) {
                out.push_back(static_cast<char>(std::stoi(digits, nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

std::string tomlString(const std::string& text) {
    std::ostringstream out;
    out << toml::value<std::string>(text);
    return out.str();
}

fs::path canonicalOrAsIs(const fs::path& folder) {
    std::error_code ec;
    const auto result = fs::canonical(folder, ec);
    return ec ? folder.lexically_normal() : result;
}

}  // namespace

bool isMountPoint(const fs::path& folder) {
    const std::string target = canonicalOrAsIs(folder).string();
    std::ifstream info("/proc/self/mountinfo");
    std::string line;
    while (std::getline(info, line)) {
        // id parent major:minor root mount-point ...
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        if (fields >> id >> parent >> device >> root >> point && unescapeMountPath(point) == target)
            return true;
    }
    return false;
}

std::string freeDriveLetters() {
    std::string free;
    const auto& machine = Machine::current();
    for (char letter = 'd'; letter <= 'z'; ++letter) {
        if (!machine.drive(letter)) free.push_back(letter);
    }
    return free;
}

char driveOfFolder(const fs::path& folder) {
    const fs::path wanted = canonicalOrAsIs(folder);
    for (const auto& [letter, drive] : Machine::current().drives()) {
        if (canonicalOrAsIs(drive.path) == wanted) return letter;
    }
    return 0;
}

bool addRemoteDrive(char letter, const fs::path& folder) {
    letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    if (letter < 'd' || letter > 'z') return fail(InvalidDrive);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return fail(PathNotFound);
    if (!isMountPoint(folder)) return fail(NotReady);

    const fs::path file = stationFile("machine.toml");
    UniqueFd lock(::open((file.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, FileMode));
    if (!lock) return failErrno();
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return failErrno();
    }
    // Another program may have written the file since this one read it.
    Machine::reload();
    const auto& machine = Machine::current();
    if (machine.problem()) return fail(InvalidParameter);
    if (machine.drive(letter) || driveOfFolder(folder) != 0) return fail(AlreadyExists);

    std::string text;
    if (std::ifstream in(file, std::ios::binary); in) {
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Without a drive of its own the file stands for the default drive c; written drives
    // replace that default, so it is written out first.
    bool hasDrives = false;
    try {
        const auto parsed = toml::parse(text);
        if (const auto* drives = parsed["drives"].as_table()) hasDrives = !drives->empty();
    } catch (const toml::parse_error&) {
        return fail(InvalidParameter);
    }
    if (!text.empty() && text.back() != '\n') text.push_back('\n');
    if (!hasDrives) {
        for (const auto& [l, drive] : machine.drives()) {
            text += "[drives." + std::string(1, l) + "]\ntype = \"fixed\"\npath = " +
                    tomlString(drive.path.string()) + "\n";
        }
    }
    text += "[drives." + std::string(1, letter) + "]\ntype = \"remote\"\npath = " +
            tomlString(canonicalOrAsIs(folder).string()) + "\n";
    try {
        (void)toml::parse(text);  // a file laid out some other way might not take the table
    } catch (const toml::parse_error&) {
        return fail(InvalidParameter);
    }
    struct stat st {};
    const mode_t mode = ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 07777) : FileMode;
    if (!replaceFile(file, text, mode)) return false;
    Machine::reload();
    return true;
}

}  // namespace kv::sys
