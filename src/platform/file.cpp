#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/attrstore.h"
#include "platform/errors.h"
#include "platform/faults.h"
#include "platform/fs_facts.h"
#include "platform/fs_openset.h"
#include "platform/station.h"

namespace kv::sys {

namespace {

constexpr mode_t NewFileMode = 0666;  // narrowed by the umask
constexpr int CommonFlags = O_CLOEXEC | O_NOFOLLOW;

bool writable(OpenMode mode) {
    return mode != OpenMode::Read;
}

bool syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return failErrno();
    const bool ok = ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    return ok || fail(fromErrno(err));
}

// The attribute is the station's read-only; permission bits do not stop root.
bool refuseReadOnly(const std::filesystem::path& host) {
    struct statx st {};
    if (::statx(AT_FDCWD, host.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &st) != 0) return true;
    const auto attributes =
        facts::effectiveAttributes(S_ISDIR(st.stx_mode), facts::readStored(host));
    return (attributes & AttrReadOnly) == 0 || fail(AccessDenied);
}

// Opens an existing file or creates it; created tells which, so that only a new file pays
// for the folder sync.
int openOrCreate(const std::filesystem::path& host, OpenMode mode, bool& created) {
    created = false;
    const int readWrite = writable(mode) ? O_RDWR : O_RDONLY;
    if (mode == OpenMode::CreateNew) {
        created = true;
        return ::open(host.c_str(), readWrite | O_CREAT | O_EXCL | CommonFlags, NewFileMode);
    }
    const int truncate = mode == OpenMode::CreateAlways ? O_TRUNC : 0;
    if (mode == OpenMode::Read || mode == OpenMode::ReadWrite)
        return ::open(host.c_str(), readWrite | CommonFlags);
    for (;;) {
        int fd = ::open(host.c_str(), readWrite | truncate | CommonFlags);
        if (fd >= 0 || errno != ENOENT) return fd;
        fd = ::open(host.c_str(), readWrite | O_CREAT | O_EXCL | CommonFlags, NewFileMode);
        if (fd >= 0 || errno != EEXIST) {
            created = fd >= 0;
            return fd;
        }
    }
}

}  // namespace

File::~File() {
    if (fd_ >= 0) {
        openset::remove(dev_, ino_);
        ::close(fd_);
    }
}

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      writeThrough_(other.writeThrough_),
      written_(other.written_),
      hostPath_(std::move(other.hostPath_)),
      dev_(other.dev_),
      ino_(other.ino_) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        writeThrough_ = other.writeThrough_;
        written_ = other.written_;
        hostPath_ = std::move(other.hostPath_);
        dev_ = other.dev_;
        ino_ = other.ino_;
    }
    return *this;
}

File File::open(const std::string& path, OpenMode mode, OpenOptions options) {
    File file;
    const auto host = resolvePath(path);
    if (!host) return file;
    if (faults::Inject(faults::Op::Open, host->string())) return file;
    if (writable(mode) && mode != OpenMode::CreateNew && !refuseReadOnly(*host)) return file;

    bool created = false;
    const int fd = openOrCreate(*host, mode, created);
    if (fd < 0) {
        facts::failPath(*host, errno);
        return file;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        fail(AccessDenied);
        return file;
    }
    file.fd_ = fd;
    file.writeThrough_ = options.writeThrough;
    file.hostPath_ = host->string();
    file.dev_ = st.st_dev;
    file.ino_ = st.st_ino;
    openset::add(file.dev_, file.ino_);
    if (created && options.initialSize > 0 && !file.write(options.initial, options.initialSize)) {
        const auto code = lastError();
        file.close();
        ::unlink(host->c_str());
        fail(code);
        return file;
    }
    if (created) {
        // A store may remember an earlier file of this name that another program deleted.
        const auto folder = facts::folderOf(*host);
        if (!attrstore::forget(folder, facts::nameOf(*host)) || !syncFolder(folder)) {
            file.close();
            return file;
        }
    }
    return file;
}

std::int64_t File::read(void* buffer, std::size_t n) {
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, n);
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        fail(errno == EIO ? ReadFault : fromErrno(errno));
        return -1;
    }
}

std::int64_t File::readAt(void* buffer, std::size_t n, std::int64_t offset) {
    if (offset < 0) {
        fail(InvalidParameter);
        return -1;
    }
    for (;;) {
        const ssize_t got = ::pread(fd_, buffer, n, offset);
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        fail(errno == EIO ? ReadFault : fromErrno(errno));
        return -1;
    }
}

bool File::write(const void* data, std::size_t n) {
    if (faults::Inject(faults::Op::Write, hostPath_)) return false;
    written_ = true;
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t put = ::write(fd_, bytes + done, n - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return failErrno();
        done += static_cast<std::size_t>(put);
    }
    return !writeThrough_ || sync();
}

bool File::writeAt(const void* data, std::size_t n, std::int64_t offset) {
    if (offset < 0) return fail(InvalidParameter);
    if (faults::Inject(faults::Op::Write, hostPath_)) return false;
    written_ = true;
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t put =
            ::pwrite(fd_, bytes + done, n - done, offset + static_cast<std::int64_t>(done));
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return failErrno();
        done += static_cast<std::size_t>(put);
    }
    return !writeThrough_ || sync();
}

bool File::seek(std::int64_t offset) {
    if (offset < 0) return fail(InvalidParameter);
    return ::lseek(fd_, offset, SEEK_SET) >= 0 || failErrno();
}

std::int64_t File::position() const {
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0) failErrno();
    return at;
}

std::int64_t File::size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        failErrno();
        return -1;
    }
    return st.st_size;
}

bool File::truncate(std::int64_t length) {
    if (length < 0) return fail(InvalidParameter);
    if (faults::Inject(faults::Op::Truncate, hostPath_)) return false;
    written_ = true;
    return ::ftruncate(fd_, length) == 0 || failErrno();
}

bool File::sync() {
    if (faults::Inject(faults::Op::Sync, hostPath_)) return false;
    return ::fdatasync(fd_) == 0 || failErrno();
}

bool File::close() {
    if (fd_ < 0) return true;
    openset::remove(dev_, ino_);
    // The descriptor is gone whatever close reports; a full disk may show only here.
    const bool ok = ::close(std::exchange(fd_, -1)) == 0;
    if (written_ && faults::Inject(faults::Op::Close, hostPath_)) return false;
    return ok || failErrno();
}

bool isOpenByStation(const std::string& hostPath) {
    const auto host = resolvePath(hostPath);
    struct stat st {};
    if (!host || ::stat(host->c_str(), &st) != 0) return false;
    return openset::contains(st.st_dev, st.st_ino);
}

}  // namespace kv::sys
