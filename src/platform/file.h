#pragma once
// A record file or any other file of the station, owned by a move-only handle.
// Paths are station paths ("c:\folder\name") or host paths, resolved by station.h.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kv::sys {

enum class OpenMode {
    Read,          // existing file, reading
    ReadWrite,     // existing file, reading and writing
    CreateAlways,  // created or truncated, reading and writing
    OpenAlways,    // created when missing, reading and writing, not truncated
    CreateNew,     // fails with FileExists when it exists
};

struct OpenOptions {
    bool writeThrough = false;  // every write reaches the disk before it returns (fdatasync)
    /// Bytes a file this creates holds from the first moment on: written before anything
    /// else is done for it, so that a process killed meanwhile leaves no empty file behind.
    /// A file that cannot take them is removed again and the open fails.
    const void* initial = nullptr;
    std::size_t initialSize = 0;
};

class File {
public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    /// Opens a file. Opening for writing fails with AccessDenied on a read-only file, also for
    /// root. While open, the file cannot be deleted by the station. A file this creates has its
    /// folder synced. On failure the result is not valid() and lastError() says why.
    static File open(const std::string& path, OpenMode mode, OpenOptions options = {});

    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }
    int descriptor() const { return fd_; }
    const std::string& hostPath() const { return hostPath_; }

    /// Reads up to n bytes at the current position; 0 at the end, -1 on failure.
    std::int64_t read(void* buffer, std::size_t n);
    /// Reads up to n bytes at an offset without moving the position.
    std::int64_t readAt(void* buffer, std::size_t n, std::int64_t offset);
    /// Writes all n bytes at the current position (write-through when so opened).
    bool write(const void* data, std::size_t n);
    bool writeAt(const void* data, std::size_t n, std::int64_t offset);
    bool seek(std::int64_t offset);
    std::int64_t position() const;
    /// Current size, or -1.
    std::int64_t size() const;
    bool truncate(std::int64_t length);
    /// Data on the disk (fdatasync).
    bool sync();
    /// Closes; false when the close reported a failure (a full disk can show only here).
    bool close();

private:
    int fd_ = -1;
    bool writeThrough_ = false;
    bool written_ = false;  // only then can a close lose anything
    std::string hostPath_;
    std::uint64_t dev_ = 0, ino_ = 0;
};

/// True while some File of this process holds the file open.
bool isOpenByStation(const std::string& hostPath);

}  // namespace kv::sys
