#include "platform/fs_time.h"

namespace kv::sys {

FileTime toFileTime(std::int64_t seconds, std::uint32_t nanoseconds) {
    const std::int64_t since1601 = seconds + SecondsFrom1601To1970;
    if (since1601 < 0) return 0;
    return static_cast<FileTime>(since1601) * FileTicksPerSecond + nanoseconds / NanosecondsPerTick;
}

timespec toTimespec(FileTime t) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(static_cast<std::int64_t>(t / FileTicksPerSecond) -
                                    SecondsFrom1601To1970);
    ts.tv_nsec = static_cast<long>((t % FileTicksPerSecond) * NanosecondsPerTick);
    return ts;
}

FileTime birthTime(const struct statx& st) {
    if ((st.stx_mask & STATX_BTIME) != 0 && st.stx_btime.tv_sec != 0)
        return toFileTime(st.stx_btime);
    return toFileTime(st.stx_mtime);
}

}  // namespace kv::sys
