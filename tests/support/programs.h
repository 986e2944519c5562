#pragma once
// The station's real programs in a test: started from the build's program folder on the
// test's station folder, offscreen, their output kept in the station folder.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/fixture.h"

namespace kv::test {

/// A program of the build's program folder, or one given by path.
std::filesystem::path BuiltProgram(const std::string& name);

/// Starts program with KV7000_HOME = home (and the extra NAME=value settings), offscreen;
/// its output is appended to home/<program name>.log. The process id, 0 when it did not start.
pid_t StartProgram(const std::filesystem::path& program, const std::filesystem::path& home,
                   const std::vector<std::string>& extraEnvironment = {});

/// Waits for a child to end: its exit code, -1000 - signal when a signal ended it, nullopt
/// when it still runs after the deadline.
std::optional<int> WaitExit(pid_t pid, std::chrono::seconds deadline);

/// A started program that is ended with SIGKILL, and reaped, when the test leaves it running
/// (a failed assertion returns early).
class Child {
public:
    explicit Child(pid_t pid = 0) : pid_(pid) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();
    pid_t pid() const { return pid_; }
    /// WaitExit; once it has ended the guard lets it be.
    std::optional<int> wait(std::chrono::seconds deadline);

private:
    pid_t pid_;
};

/// Ends with SIGKILL every process that runs on the station folder home (KV7000_HOME), this
/// one aside: what a started program started in turn (a WatchDog, the Recorder it started
/// again, a copy of Uninstall) included. Returns once none is left.
void EndStationPrograms(const std::filesystem::path& home);

/// A station for tests that start real programs: whatever fails, none of the programs that
/// ran on it outlives the test.
class ProgramTest : public StationTest {
protected:
    void TearDown() override;
};

/// Polls the condition until it holds or the deadline passes.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::seconds deadline);

/// Record files under a drive's root (the layer's hidden files left out).
std::vector<std::filesystem::path> RecordFiles(const std::filesystem::path& drive);

/// machine.toml of a station with four simulated boards and simulated system actions,
/// with extra lines for its [simulation] table.
std::string SimulatedMachine(const std::string& simulationExtra = "");
/// registry.toml of sixteen channels that record from the start, with extra lines for the
/// Recorder's own key.
std::string SixteenChannels(const std::string& recorderExtra = "");

}  // namespace kv::test
