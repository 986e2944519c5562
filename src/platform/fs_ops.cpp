// Whole-file and folder operations: existence, create, remove, delete, rename, sizes.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/attrstore.h"
#include "platform/errors.h"
#include "platform/faults.h"
#include "platform/filesystem.h"
#include "platform/fs_facts.h"
#include "platform/fs_fd.h"
#include "platform/fs_openset.h"
#include "platform/station.h"

namespace kv::sys {

namespace fs = std::filesystem;

namespace {

constexpr mode_t NewFolderMode = 0777;  // narrowed by the umask

bool isReadOnly(const fs::path& host, bool isDirectory) {
    return (facts::effectiveAttributes(isDirectory, facts::readStored(host)) & AttrReadOnly) != 0;
}

bool syncFolder(const fs::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return (fd && ::fsync(fd.get()) == 0) || failErrno();
}

bool isDriveRoot(const fs::path& host, const std::string& path) {
    if (!isStationPath(path)) return false;
    const DriveConfig* drive = Machine::current().drive(path[0]);
    return drive && host.lexically_normal() == drive->path.lexically_normal();
}

// Names left in a folder that rmdir called not empty; true when all are the layer's stores.
bool onlyStoresLeft(const fs::path& folder, std::vector<std::string>& stores) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    bool only = true;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (!attrstore::isStoreName(name)) {
            only = false;
            break;
        }
        stores.emplace_back(name);
    }
    ::closedir(dir);
    return only;
}

bool renameInPlace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL) return false;
    // Volumes that cannot refuse a replacement themselves (FUSE) get the check done here.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// Another volume: copy, then delete the original; a file that cannot go leaves no copy.
bool moveByCopy(const fs::path& source, const fs::path& target) {
    if (!copyFile(source.string(), target.string(), true)) return false;
    if (deleteFile(source.string())) return true;
    const auto code = lastError();
    ::unlink(target.c_str());
    attrstore::forget(facts::folderOf(target), facts::nameOf(target));
    return fail(code);
}

}  // namespace

bool fileExists(const std::string& path) {
    const auto host = resolvePath(path);
    struct stat st {};
    return host && ::lstat(host->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool folderExists(const std::string& path) {
    const auto host = resolvePath(path);
    struct stat st {};
    return host && ::lstat(host->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool createFolder(const std::string& path) {
    const auto host = resolvePath(path);
    if (!host || faults::Inject(faults::Op::CreateFolder, host->string())) return false;
    if (isDriveRoot(*host, path)) return fail(folderExists(path) ? AlreadyExists : PathNotFound);
    if (::mkdir(host->c_str(), NewFolderMode) != 0) {
        if (errno == EEXIST) return fail(AlreadyExists);
        if (errno == ENOENT) return fail(PathNotFound);
        return failErrno();
    }
    const auto parent = facts::folderOf(*host);
    return attrstore::forget(parent, facts::nameOf(*host)) && syncFolder(parent);
}

bool removeFolder(const std::string& path) {
    const auto host = resolvePath(path);
    struct statx st {};
    if (!host || !facts::statPath(*host, st)) return false;
    if (faults::Inject(faults::Op::RemoveFolder, host->string())) return false;
    if (!S_ISDIR(st.stx_mode)) return fail(PathNotFound);
    if (isReadOnly(*host, true)) return fail(AccessDenied);
    if (::rmdir(host->c_str()) != 0) {
        std::vector<std::string> stores;
        if ((errno != ENOTEMPTY && errno != EEXIST) || !onlyStoresLeft(*host, stores))
            return failErrno();
        for (const auto& name : stores) ::unlink((*host / name).c_str());
        if (::rmdir(host->c_str()) != 0) return failErrno();
    }
    return attrstore::forget(facts::folderOf(*host), facts::nameOf(*host));
}

bool deleteFile(const std::string& path) {
    const auto host = resolvePath(path);
    struct statx st {};
    if (!host || !facts::statPath(*host, st)) return false;
    if (faults::Inject(faults::Op::Delete, host->string())) return false;
    if (S_ISDIR(st.stx_mode) || isReadOnly(*host, false)) return fail(AccessDenied);
    if (openset::contains(st)) return fail(SharingViolation);
    if (::unlink(host->c_str()) != 0) return facts::failPath(*host, errno);
    return attrstore::forget(facts::folderOf(*host), facts::nameOf(*host));
}

bool renameFile(const std::string& from, const std::string& to) {
    const auto source = resolvePath(from);
    const auto target = source ? resolvePath(to) : std::nullopt;
    struct statx st {};
    if (!target || !facts::statPath(*source, st)) return false;
    if (faults::Inject(faults::Op::Rename, target->string())) return false;
    const bool isDirectory = S_ISDIR(st.stx_mode);
    if (!isDirectory && openset::contains(st)) return fail(SharingViolation);

    // A volume without extended attributes keeps the facts by name: they move with it.
    const auto sourceFolder = facts::folderOf(*source), targetFolder = facts::folderOf(*target);
    const auto moved = attrstore::lookup(sourceFolder, facts::nameOf(*source));
    if (!renameInPlace(*source, *target)) {
        if (errno == EEXIST) return fail(AlreadyExists);
        if (errno == EXDEV && !isDirectory) return moveByCopy(*source, *target);
        return facts::failPath(*source, errno);
    }
    if (!moved) return attrstore::forget(targetFolder, facts::nameOf(*target));
    return attrstore::update(sourceFolder, facts::nameOf(*source), std::nullopt) &&
           attrstore::update(targetFolder, facts::nameOf(*target), *moved);
}

std::int64_t fileSize(const std::string& path) {
    const auto host = resolvePath(path);
    struct statx st {};
    if (!host || !facts::statPath(*host, st)) return -1;
    return static_cast<std::int64_t>(st.stx_size);
}

DiskSpace diskSpace(const std::string& path) {
    DiskSpace space;
    const auto host = resolvePath(path);
    struct statvfs vfs {};
    if (!host) return space;
    if (::statvfs(host->c_str(), &vfs) != 0) {
        facts::failPath(*host, errno);
        return space;
    }
    space.freeBytes = static_cast<std::int64_t>(vfs.f_bavail * vfs.f_frsize);
    space.totalBytes = static_cast<std::int64_t>(vfs.f_blocks * vfs.f_frsize);
    return space;
}

}  // namespace kv::sys
