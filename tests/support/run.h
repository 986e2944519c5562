#pragma once
// Runs a tool from an argument list (never through a shell) and waits for it.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kv::test {

/// The tool's output when capture is set (trailing line breaks removed), an empty text
/// otherwise; nullopt when it could not start or did not exit with 0. A daemon that stays
/// (a FUSE driver) must not capture: it keeps the pipe open.
std::optional<std::string> RunTool(std::vector<std::string> args, bool capture = false);

/// Starts a program of the build offscreen on a station folder, its output appended to
/// recorder.log there; 0 when it could not start.
pid_t StartOnStation(const std::string& program, const std::filesystem::path& home);
/// The exit code, -1000 - the signal for a program that was killed, nullopt when it is
/// still running at the deadline.
std::optional<int> WaitExit(pid_t pid, std::chrono::milliseconds deadline);

}  // namespace kv::test
