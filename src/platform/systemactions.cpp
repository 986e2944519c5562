#include "platform/systemactions.h"

#include <cstdio>
#include <fmt/format.h>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/station.h"

namespace kv::sys {

bool systemSimulated() { return Machine::current().simulation().system; }

bool logSystemAction(const std::string& action) {
    const auto path = stationFile("system-actions.log");
    std::FILE* f = std::fopen(path.c_str(), "a");
    if (!f) return failErrno();
    const std::string line = fmt::format("{} {}\n", formatDateTime(clock().now()), action);
    const bool ok = std::fputs(line.c_str(), f) >= 0;
    return std::fclose(f) == 0 && ok ? true : failErrno();
}

}  // namespace kv::sys
