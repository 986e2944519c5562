#pragma once
// Between the kernel's times and the station's FileTime (100 ns since 1601 UTC).
#include <sys/stat.h>

#include <cstdint>
#include <ctime>

#include "platform/filesystem.h"

namespace kv::sys {

constexpr std::uint64_t FileTicksPerSecond = 10'000'000;
constexpr std::uint64_t NanosecondsPerTick = 100;
constexpr std::int64_t SecondsFrom1601To1970 = 11'644'473'600;

/// Times before 1601 become 0.
FileTime toFileTime(std::int64_t seconds, std::uint32_t nanoseconds);
inline FileTime toFileTime(const struct statx_timestamp& t) {
    return toFileTime(t.tv_sec, t.tv_nsec);
}
timespec toTimespec(FileTime t);

/// The file's birth time where the volume keeps one, else its last write.
FileTime birthTime(const struct statx& st);

}  // namespace kv::sys
