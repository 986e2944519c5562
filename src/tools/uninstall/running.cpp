#include "uninstall/running.h"

#include <signal.h>

#include <algorithm>
#include <charconv>
#include <chrono>

#include "platform/instance.h"
#include "platform/process.h"

namespace kv::uninstall {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Program {
    const char* name;
    const char* spoken;
    std::vector<const char*> classes;
    bool endsItself;  // a WatchDog ends with its Recorder
};

const std::vector<Program>& Programs() {
    static const std::vector<Program> programs = {
        {"Recorder", "Регистратор", {"TFormKZ310Recorder", "TFormKZ310SplashScr"}, false},
        {"Mixer", "Микшер", {"TFormKV7KMixer"}, false},
        {"WatchDog", "WatchDog", {}, true},
    };
    return programs;
}

// An orderly shutdown of the Recorder flushes every channel and its copy queue first.
constexpr auto EndsWithin = 120s;

void add(std::vector<RunningProgram>& to, const char* name, pid_t pid) {
    const bool known = std::any_of(to.begin(), to.end(), [&](const auto& r) { return r.pid == pid; });
    if (!known) to.push_back({name, pid});
}

}  // namespace

std::vector<RunningProgram> RunningPrograms(const fs::path& programFolder) {
    std::vector<RunningProgram> running;
    for (const auto& program : Programs()) {
        for (const char* windowClass : program.classes) {
            const pid_t pid = sys::findWindow(windowClass);
            if (pid > 0 && sys::runsProgram(pid, programFolder / program.name))
                add(running, program.name, pid);
        }
    }
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        pid_t pid = 0;
        const auto [end, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (err != std::errc() || end != name.data() + name.size() || pid <= 0) continue;
        for (const auto& program : Programs())
            if (sys::runsProgram(pid, programFolder / program.name)) add(running, program.name, pid);
    }
    return running;
}

bool EndInOrder(const fs::path& programFolder, const std::vector<RunningProgram>& running) {
    for (const auto& r : running) {
        const auto program = std::find_if(Programs().begin(), Programs().end(),
                                          [&](const auto& p) { return r.name == p.name; });
        if (program != Programs().end() && !program->endsItself)
            sys::endProcess(r.pid, programFolder / r.name, SIGTERM);
    }
    for (const auto& r : running) sys::waitForExit(r.pid, EndsWithin);
    return RunningPrograms(programFolder).empty();
}

std::string Described(const std::vector<RunningProgram>& running) {
    std::string text;
    for (const auto& r : running) {
        const auto program = std::find_if(Programs().begin(), Programs().end(),
                                          [&](const auto& p) { return r.name == p.name; });
        text += "\n" + std::string(program != Programs().end() ? program->spoken : r.name.c_str()) +
                " (процесс " + std::to_string(r.pid) + ")";
    }
    return text;
}

}  // namespace kv::uninstall
