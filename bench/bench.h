#pragma once
// What the benches share: timing a piece of work or a whole program, the best or the median
// of a few runs, and the speech that the decoding figures are measured on.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

/// How long f takes, in seconds.
template <typename F>
double Time(F&& f) {
    const auto start = Clock::now();
    f();
    return Seconds(Clock::now() - start);
}

/// The median of runs timings of f.
template <typename F>
double Median(int runs, F&& f) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) times.push_back(Time(f));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

/// The best of runs rounds for each of the measurements, each of which returns its own time
/// in seconds. They take turns within a round, so that a slow moment of the machine hits all
/// of them alike.
template <typename... F>
std::array<double, sizeof...(F)> BestOf(int runs, F&&... measure) {
    std::array<double, sizeof...(F)> best;
    best.fill(1e30);
    for (int k = 0; k < runs; ++k) {
        std::size_t i = 0;
        ((best[i] = std::min(best[i], measure()), ++i), ...);
    }
    return best;
}

/// Runs a program from an argument list (a name without a slash is looked up on PATH), its
/// output and errors discarded. Its time from start to end, in seconds; nullopt when it did
/// not start or did not exit with 0.
inline std::optional<double> TimeProgram(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 01, 0);  // O_WRONLY
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 01, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double seconds = Seconds(Clock::now() - start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return seconds;
}

/// TimeProgram of a program the bench cannot do without: when it fails, so does the bench
/// (exit code 2).
inline double MustTimeProgram(const std::vector<std::string>& args) {
    const auto seconds = TimeProgram(args);
    if (!seconds) {
        std::string line;
        for (const auto& a : args) line += (line.empty() ? "" : " ") + a;
        std::fprintf(stderr, "failed: %s\n", line.c_str());
        std::exit(2);
    }
    return *seconds;
}

/// Speech from a file of 8000 Hz signed 16-bit little-endian mono samples; without any,
/// the bench ends (exit code 2).
inline std::vector<std::int16_t> ReadSpeech(const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::string raw{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::int16_t> speech(raw.size() / 2);
    for (std::size_t k = 0; k < speech.size(); ++k)
        speech[k] = static_cast<std::int16_t>(static_cast<std::uint8_t>(raw[2 * k]) |
                                              static_cast<std::uint8_t>(raw[2 * k + 1]) << 8);
    if (speech.empty()) {
        std::fprintf(stderr, "no speech in %s\n", path);
        std::exit(2);
    }
    return speech;
}

}  // namespace bench
