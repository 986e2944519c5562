#pragma once
// The two runs of Uninstall. The first, started by the user from the program folder, removes
// the package and starts a temporary copy of itself; the copy waits for the first to end,
// deletes the first run's program file and the program folder, and asks about a restart.
#include <string>
#include <vector>

namespace kv::uninstall {

/// The argument that makes a run the copy; whatever follows it is what the first run could
/// not delete, for the report. No path is ever taken from the command line.
inline constexpr const char* CopyMarker = "--second-run";

int RunUninstall();
int SecondRun(const std::vector<std::string>& notDeleted);

}  // namespace kv::uninstall
