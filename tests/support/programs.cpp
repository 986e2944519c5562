#include "support/programs.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <set>
#include <thread>

extern char** environ;

namespace kv::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path BuiltProgram(const std::string& name) {
    return fs::path(KV_BIN_DIR) / name;
}

pid_t StartProgram(const fs::path& program, const fs::path& home,
                   const std::vector<std::string>& extraEnvironment) {
    std::vector<std::string> env = {"KV7000_HOME=" + home.string(), "QT_QPA_PLATFORM=offscreen"};
    env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
    auto overridden = [&](const std::string& v) {
        for (const auto& mine : env)
            if (v.compare(0, mine.find('=') + 1, mine, 0, mine.find('=') + 1) == 0) return true;
        return false;
    };
    for (char** e = environ; *e; ++e) {
        if (!overridden(*e)) env.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    const std::string path = program.string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const auto log = (home / (program.filename().string() + ".log")).string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::optional<int> WaitExit(pid_t pid, std::chrono::seconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
        }
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

Child::~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

std::optional<int> Child::wait(std::chrono::seconds deadline) {
    auto code = WaitExit(pid_, deadline);
    if (code) pid_ = 0;
    return code;
}

namespace {

// Processes other than this one whose environment names home as their station folder.
std::set<pid_t> StationProcesses(const fs::path& home) {
    const std::string mark = "KV7000_HOME=" + home.string();
    std::set<pid_t> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        if (pid == ::getpid()) continue;
        std::ifstream in(entry.path() / "environ", std::ios::binary);  // empty for a zombie
        const std::string environment{std::istreambuf_iterator<char>(in), {}};
        for (std::size_t at = 0; at < environment.size();) {
            const std::size_t end = std::min(environment.find('\0', at), environment.size());
            if (environment.compare(at, end - at, mark) == 0) {
                found.insert(pid);
                break;
            }
            at = end + 1;
        }
    }
    return found;
}

}  // namespace

void EndStationPrograms(const fs::path& home) {
    // Again until none is found: one that was starting another when it was hit leaves that one.
    const auto end = std::chrono::steady_clock::now() + 30s;
    std::set<pid_t> killed;
    for (auto left = StationProcesses(home); !left.empty(); left = StationProcesses(home)) {
        for (const pid_t pid : left) {
            ::kill(pid, SIGKILL);
            killed.insert(pid);
        }
        if (std::chrono::steady_clock::now() >= end) {
            ADD_FAILURE() << left.size() << " programs on " << home << " do not end";
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
    // The children of this process among them are reaped; the others are their parents' own.
    for (const pid_t pid : killed) {
        while (::waitpid(pid, nullptr, WNOHANG) == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(5ms);
    }
}

void ProgramTest::TearDown() {
    EndStationPrograms(home_);
    StationTest::TearDown();
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::seconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::vector<fs::path> RecordFiles(const fs::path& drive) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& f : fs::recursive_directory_iterator(drive, ec)) {
        if (f.is_regular_file() && f.path().filename().string().rfind(".kv7000", 0) != 0) {
            files.push_back(f.path());
        }
    }
    return files;
}

std::string SimulatedMachine(const std::string& simulationExtra) {
    return "[drives.c]\ntype = \"fixed\"\npath = \"drives/c\"\n[simulation]\nboards = 4\nsystem = true\n" +
           simulationExtra;
}

std::string SixteenChannels(const std::string& recorderExtra) {
    std::string t = "[Software.Harkwell.\"Recorder 1\"]\nNumberOfBoards = 4\n" + recorderExtra;
    for (int b = 0; b < 4; ++b)
        for (int c = 0; c < 4; ++c)
            t += "[Software.Harkwell.\"Recorder 1\".Board" + std::to_string(b) + ".Channel" +
                 std::to_string(c) + "]\nStartByLevel = 0\n";
    return t;
}

}  // namespace kv::test
