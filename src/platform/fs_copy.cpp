// A copy that appears under its name only whole and synced.
#include <cstdlib>
#include <csignal>
#include <mutex>
#include <set>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/attrstore.h"
#include "platform/errors.h"
#include "platform/faults.h"
#include "platform/file.h"
#include "platform/filesystem.h"
#include "platform/fs_facts.h"
#include "platform/fs_fd.h"
#include "platform/fs_openset.h"
#include "platform/fs_time.h"
#include "platform/station.h"

namespace kv::sys {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t CopyChunk = 1 << 20;
constexpr mode_t CopyMode = 0666;  // narrowed by the umask

std::atomic<unsigned> copyCounter{0};

// The temporary is removed unless the copy was put in place.
class Temporary {
public:
    Temporary(int folderFd, std::string name) : folderFd_(folderFd), name_(std::move(name)) {}
    ~Temporary() {
        if (!name_.empty()) ::unlinkat(folderFd_, name_.c_str(), 0);
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    const std::string& name() const { return name_; }
    void commit() { name_.clear(); }

private:
    int folderFd_;
    std::string name_;
};

bool writeAll(int fd, const char* data, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t put = ::write(fd, data + done, n - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// The destination that may be replaced: none, or a file that is neither read-only nor open.
bool checkDestination(const fs::path& target, bool failIfExists, bool& exists) {
    struct statx st {};
    exists = false;
    if (::statx(AT_FDCWD, target.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO, &st) != 0)
        return errno == ENOENT || facts::failPath(target, errno);
    exists = true;
    if (failIfExists) return fail(FileExists);
    if (!S_ISREG(st.stx_mode)) return fail(AccessDenied);
    if (facts::effectiveAttributes(false, facts::readStored(target)) & AttrReadOnly)
        return fail(AccessDenied);
    if (openset::contains(st)) return fail(SharingViolation);
    return true;
}

bool copyData(File& source, int out, const fs::path& target, std::uint64_t total,
              const CopyProgress& progress) {
    std::vector<char> buffer(CopyChunk);
    std::uint64_t done = 0;
    if (progress && !progress(done, total)) return fail(Cancelled);
    for (;;) {
        const std::int64_t got = source.read(buffer.data(), buffer.size());
        if (got < 0) return false;
        if (got == 0) return true;
        if (faults::Inject(faults::Op::Write, target.string())) return false;
        if (!writeAll(out, buffer.data(), static_cast<std::size_t>(got))) return failErrno();
        done += static_cast<std::uint64_t>(got);
        if (progress && !progress(done, total)) return fail(Cancelled);
    }
}

}  // namespace

namespace {

// Puts the finished copy under its name unless that name is taken. Volumes that cannot
// rename without replacing (exFAT through FUSE) get a hard link, or, where even that is
// missing, a look first: only the station writes its record folders.
bool putInPlaceOnce(int folder, const std::string& from, const std::string& to) {
    if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) == 0) {
        ::unlinkat(folder, from.c_str(), 0);
        return true;
    }
    if (errno == EEXIST) return false;
    struct stat st {};
    if (::fstatat(folder, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(folder, from.c_str(), folder, to.c_str()) == 0;
}

// A copy cut short by a killed process leaves its temporary behind; the next copy into the
// folder removes those of processes that are gone (once per folder and run).
void removeStaleTemporaries(const fs::path& folder, int folderFd) {
    static std::mutex mutex;
    static std::set<std::string> cleaned;
    {
        std::lock_guard lock(mutex);
        if (!cleaned.insert(folder.string()).second) return;
    }
    const std::string prefix = std::string(attrstore::PrivatePrefix) + "copy-";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const auto name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        if (pid <= 0 || pid == ::getpid() || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)) {
            if (pid != ::getpid()) ::unlinkat(folderFd, name.c_str(), 0);
        }
    }
}

}  // namespace

bool copyFile(const std::string& from, const std::string& to, bool failIfExists,
              const CopyProgress& progress) {
    const auto sourcePath = resolvePath(from);
    const auto target = sourcePath ? resolvePath(to) : std::nullopt;
    if (!target || faults::Inject(faults::Op::Copy, target->string())) return false;
    File source = File::open(sourcePath->string(), OpenMode::Read);
    if (!source) return false;
    struct statx st {};
    if (!facts::statPath(*sourcePath, st)) return false;
    const DosInfo sourceInfo = facts::readStored(*sourcePath);
    const std::uint32_t attributes =
        facts::effectiveAttributes(false, sourceInfo) & StoredAttributeMask;
    const FileTime creation = facts::effectiveCreation(st, sourceInfo);

    bool replaces = false;
    if (!checkDestination(*target, failIfExists, replaces)) return false;
    const fs::path folder = facts::folderOf(*target);
    const std::string name = facts::nameOf(*target);
    UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd) return fail(errno == ENOENT ? PathNotFound : fromErrno(errno));

    removeStaleTemporaries(folder, folderFd.get());
    Temporary temporary(folderFd.get(), fmt::format("{}copy-{}-{}-{}", attrstore::PrivatePrefix,
                                                    ::getpid(), copyCounter++, name));
    UniqueFd out(::openat(folderFd.get(), temporary.name().c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, CopyMode));
    if (!out) return failErrno();
    if (!copyData(source, out.get(), *target, st.stx_size, progress)) return false;

    const timespec times[2] = {toTimespec(toFileTime(st.stx_atime)),
                               toTimespec(toFileTime(st.stx_mtime))};
    if (::futimens(out.get(), times) != 0) return failErrno();
    const auto record = encodeDosAttrib(attributes, creation);
    bool inStore = false;
    if (::fsetxattr(out.get(), DosAttribName, record.data(), record.size(), 0) != 0) {
        if (errno != ENOTSUP) return failErrno();
        inStore = true;
    }
    if (faults::Inject(faults::Op::Sync, target->string())) return false;
    if (::fsync(out.get()) != 0 || ::close(out.release()) != 0) return failErrno();

    // Without extended attributes the facts go by the final name, before the copy takes it.
    const auto earlier = inStore ? attrstore::lookup(folder, name) : std::nullopt;
    if (inStore && !attrstore::update(folder, name, attrstore::Entry{attributes, creation}))
        return false;
    const bool renamed = failIfExists ? putInPlaceOnce(folderFd.get(), temporary.name(), name)
                                      : ::renameat(folderFd.get(), temporary.name().c_str(),
                                                   folderFd.get(), name.c_str()) == 0;
    if (!renamed) {
        const int err = errno;
        if (inStore) attrstore::update(folder, name, earlier);
        return fail(err == EEXIST ? FileExists : fromErrno(err));
    }
    temporary.commit();
    return ::fsync(folderFd.get()) == 0 || failErrno();
}

}  // namespace kv::sys
