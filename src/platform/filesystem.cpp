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
    timespec ts[2];
    ts[0] = lastAccess ? toTimespec(*lastAccess) : timespec{0, UTIME_OMIT};
    ts[1] = lastWrite ? toTimespec(*lastWrite) : timespec{0, UTIME_OMIT};
    if (::utimensat(AT_FDCWD, host->c_str(), ts, AT_SYMLINK_NOFOLLOW) != 0)
        return facts::failPath(*host, errno);
    return true;
}

}  // namespace kv::sys
