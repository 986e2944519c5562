// A removable drive without a device: the folder at its path is the medium.
//
// The medium's label and serial number live in a hidden file in the folder, so that they travel
// with it when it is renamed aside on eject and comes back. The file holds two lines:
//     serial=1A2B3C4D
//     label=ARCHIVE 7
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/errors.h"
#include "platform/fs_fd.h"
#include "platform/volume_detail.h"

namespace kv::sys::volume::folder {

namespace fs = std::filesystem;

namespace {

// The folder without a trailing separator, so that its name can be changed.
fs::path folderOf(const DriveConfig& drive) {
    fs::path p = drive.path.lexically_normal();
    return p.has_filename() ? p : p.parent_path();
}

bool failCode(const std::error_code& ec) {
    return fail(fromErrno(ec.value()));
}

std::uint32_t newSerial(std::uint32_t old) {
    thread_local std::random_device source;
    std::uint32_t serial = 0;
    while (serial == 0 || serial == old) serial = static_cast<std::uint32_t>(source());
    return serial;
}

bool syncPath(const fs::path& p, bool wholeVolume) {
    UniqueFd fd(::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return failErrno();
    const int rc = wholeVolume ? ::syncfs(fd.get()) : ::fsync(fd.get());
    return rc == 0 || failErrno();
}

// Parses the hidden file; false when it is not in the expected form.
bool parse(const std::string& text, VolumeInfo& info) {
    std::istringstream in(text);
    std::string line;
    bool haveSerial = false;
    bool haveLabel = false;
    while (std::getline(in, line)) {
        if (line.starts_with("serial=") && line.size() == 15) {
            std::size_t used = 0;
            try {
                info.serial = static_cast<std::uint32_t>(std::stoul(line.substr(7), &used, 16));
            } catch (const std::exception&) {
                return false;
            }
            haveSerial = used == 8;
        } else if (line.starts_with("label=")) {
            info.label = line.substr(6);
            haveLabel = validVolumeLabel(info.label, LabelRules::Exfat);
        }
    }
    return haveSerial && haveLabel;
}

// Writes the hidden file atomically. Without replace an existing file is kept (another program
// created it first) and read back into info.
bool write(const fs::path& folder, VolumeInfo& info, bool replace) {
    static std::atomic<unsigned> counter{0};
    const auto target = folder / InfoName;
    const auto temporary =
        folder / fmt::format("{}.tmp-{}-{}", InfoName, ::getpid(), counter.fetch_add(1));
    const std::string text = fmt::format("serial={:08X}\nlabel={}\n", info.serial, info.label);
    {
        UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (!fd) return failErrno();
        const bool written =
            ::write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
            ::fdatasync(fd.get()) == 0;
        if (!written) {
            const int err = errno;
            ::unlink(temporary.c_str());
            return fail(fromErrno(err));
        }
    }
    if (replace) {
        if (::rename(temporary.c_str(), target.c_str()) != 0) {
            const int err = errno;
            ::unlink(temporary.c_str());
            return fail(fromErrno(err));
        }
        return syncPath(folder, false);
    }
    // link() never replaces; FAT and exFAT have no links and fall back to rename.
    int err = ::link(temporary.c_str(), target.c_str()) == 0 ? 0 : errno;
    if (err != 0 && err != EEXIST)
        err = ::rename(temporary.c_str(), target.c_str()) == 0 ? 0 : errno;
    ::unlink(temporary.c_str());
    if (err == EEXIST) {
        std::ifstream in(target, std::ios::binary);
        std::stringstream existing;
        existing << in.rdbuf();
        if (!parse(existing.str(), info)) return fail(ReadFault);
        return true;
    }
    if (err != 0) return fail(fromErrno(err));
    return syncPath(folder, false);
}

}  // namespace

bool present(const DriveConfig& drive) {
    struct stat st {};
    if (::stat(drive.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    return fail(NotReady);
}

bool read(const DriveConfig& drive, VolumeInfo& info) {
    if (!present(drive)) return false;
    const auto folder = folderOf(drive);
    info.fileSystem = "folder";
    std::ifstream in(folder / InfoName, std::ios::binary);
    if (in) {
        std::stringstream text;
        text << in.rdbuf();
        if (parse(text.str(), info)) return true;
        // A damaged file has lost the medium's identity; it becomes a new medium.
        info = {.label = {}, .serial = newSerial(0), .fileSystem = "folder"};
        return write(folder, info, true);
    }
    if (errno != ENOENT) return failErrno();
    info = {.label = {}, .serial = newSerial(0), .fileSystem = "folder"};
    return write(folder, info, false);
}

bool flush(const DriveConfig& drive) {
    return present(drive) && syncPath(folderOf(drive), true);
}

bool eject(const DriveConfig& drive) {
    VolumeInfo info;
    if (!read(drive, info)) return false;
    const auto folder = folderOf(drive);
    if (!syncPath(folder, true)) return false;
    const auto base = folder.filename().string() + fmt::format(".ejected-{:08X}", info.serial);
    auto aside = folder.parent_path() / base;
    std::error_code ec;
    for (int n = 2; fs::exists(aside, ec); ++n)
        aside = folder.parent_path() / fmt::format("{}-{}", base, n);
    if (::rename(folder.c_str(), aside.c_str()) != 0) return failErrno();
    return syncPath(folder.parent_path(), false);
}

bool load(const DriveConfig& drive) {
    return present(drive);
}

bool format(const DriveConfig& drive, const std::string& label) {
    if (!validVolumeLabel(label, LabelRules::Exfat)) return fail(InvalidName);
    VolumeInfo info;
    if (!read(drive, info)) return false;
    const auto folder = folderOf(drive);
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        fs::remove_all(it->path(), ec);
        if (ec) return failCode(ec);
    }
    if (ec) return failCode(ec);
    info.serial = newSerial(info.serial);
    info.label = label;
    return write(folder, info, true) && syncPath(folder, true);
}

bool setLabel(const DriveConfig& drive, const std::string& label) {
    if (!validVolumeLabel(label, LabelRules::Exfat)) return fail(InvalidName);
    VolumeInfo info;
    if (!read(drive, info)) return false;
    info.label = label;
    return write(folderOf(drive), info, true);
}

}  // namespace kv::sys::volume::folder
