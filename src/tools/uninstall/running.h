#pragma once
// The package's programs that still run. Deleting the file of a running Recorder leaves its
// WatchDog nothing to start again, so the station would fall silent at its next hang: such a
// program is ended in order first, or nothing is deleted.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kv::uninstall {

struct RunningProgram {
    std::string name;  // "Recorder", "Mixer", "WatchDog"
    pid_t pid = 0;
};

/// The programs of this program folder that run: those holding the Recorder's (its splash's
/// too, while it starts) or the Mixer's window class in this station, and any process of this
/// user that runs one of the folder's program files, in any station.
std::vector<RunningProgram> RunningPrograms(const std::filesystem::path& programFolder);

/// Asks the Recorders and Mixers to end in order (as a system shutdown does) and waits for
/// them and their WatchDogs. True when none of the package's programs runs any more.
bool EndInOrder(const std::filesystem::path& programFolder, const std::vector<RunningProgram>& running);

/// "Регистратор (процесс 1234)", one per line.
std::string Described(const std::vector<RunningProgram>& running);

}  // namespace kv::uninstall
