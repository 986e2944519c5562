#include "platform/limits.h"

#include <sys/resource.h>

#include "platform/errors.h"

namespace kv::sys {

bool raiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return failErrno();
    if (limit.rlim_cur == limit.rlim_max) return true;
    limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0 ? true : failErrno();
}

}  // namespace kv::sys
