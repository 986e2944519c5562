// Attributes and times of one file or folder.
#include "platform/filesystem.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/errors.h"
#include "platform/faults.h"
#include "platform/fs_facts.h"
#include "platform/fs_time.h"
#include "platform/station.h"

namespace kv::sys {

std::uint32_t getAttributes(const std::string& path) {
    const auto host = resolvePath(path);
    struct statx st {};
    if (!host || !facts::statPath(*host, st)) return InvalidAttributes;
    return facts::effectiveAttributes(S_ISDIR(st.stx_mode), facts::readStored(*host));
}

bool setAttributes(const std::string& path, std::uint32_t attributes) {
    const auto host = resolvePath(path);
    struct statx st {};
    if (!host || !facts::statPath(*host, st)) return false;
    if (faults::Inject(faults::Op::SetAttributes, host->string())) return false;
    const auto stored = facts::readStored(*host);
    return facts::writeStored(*host, S_ISDIR(st.stx_mode), attributes,
                              facts::effectiveCreation(st, stored));
}

bool getFileTimes(const std::string& path, FileTimes& times) {
    const auto host = resolvePath(path);
    struct statx st {};
    if (!host || !facts::statPath(*host, st)) return false;
    times.creation = facts::effectiveCreation(st, facts::readStored(*host));
    times.lastAccess = toFileTime(st.stx_atime);
    times.lastWrite = toFileTime(st.stx_mtime);
    return true;
}

bool setFileTimes(const std::string& path, const FileTime* creation, const FileTime* lastAccess,
                  const FileTime* lastWrite) {
    const auto host = resolvePath(path);
    struct statx st {};
    if (!host || !facts::statPath(*host, st)) return false;
    if (faults::Inject(faults::Op::SetTimes, host->string())) return false;
    const bool isDirectory = S_ISDIR(st.stx_mode);
    if (creation) {
        const auto stored = facts::readStored(*host);
        if (!facts::writeStored(*host, isDirectory, facts::effectiveAttributes(isDirectory, stored),
                                *creation))
            return false;
    }
    if (!lastAccess && !lastWrite) return true;
    // Both times always go down: exfat-fuse answers an omitted one with success and drops
    // the other one too. A time not given is set again to what the file holds.
    const FileTime access = lastAccess ? *lastAccess : toFileTime(st.stx_atime);
    const FileTime write = lastWrite ? *lastWrite : toFileTime(st.stx_mtime);
    const timespec ts[2] = {toTimespec(access), toTimespec(write)};
    if (::utimensat(AT_FDCWD, host->c_str(), ts, AT_SYMLINK_NOFOLLOW) != 0)
        return facts::failPath(*host, errno);
    // A record's start and flags live in its last-write time, and a volume may report success
    // for a time it did not keep: read it back. FAT keeps it to two seconds.
    constexpr FileTime Granularity = 2 * FileTicksPerSecond;
    struct statx back {};
    if (!facts::statPath(*host, back)) return false;
    const FileTime kept = toFileTime(back.stx_mtime);
    if ((kept > write ? kept - write : write - kept) >= Granularity) {
        setLastError(WriteFault);
        return false;
    }
    return true;
}

}  // namespace kv::sys
