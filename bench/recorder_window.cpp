// The Recorder as a process, window shown (offscreen), sixteen channels recording: how soon
// recording begins, its share of one core without the simulator's, and its resident memory.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
extern char** environ;

namespace {

// Processor seconds of a process, from /proc.
double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), {});
    const auto close = all.rfind(')');
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long RssKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

bool AnyRecordData(const fs::path& drive) {
    std::error_code ec;
    for (const auto& f : fs::recursive_directory_iterator(drive, ec)) {
        if (f.is_regular_file() && f.path().filename().string().rfind(".kv7000", 0) != 0 &&
            fs::file_size(f.path(), ec) > 512) {
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: recorder_window RECORDER WORKFOLDER [simulator share %%]\n");
        return 2;
    }
    const std::string recorder = argv[1];
    const fs::path home = argv[2];
    const double simulatorShare = argc > 3 ? std::stod(argv[3]) : 0;
    fs::remove_all(home);
    fs::create_directories(home / "drives" / "c");
    std::ofstream(home / "machine.toml")
        << "[drives.c]\ntype = \"fixed\"\npath = \"drives/c\"\n[simulation]\nboards = 4\nsystem = true\n";
    {
        std::ofstream r(home / "registry.toml");
        r << "[Software.Harkwell.\"Recorder 1\"]\nNumberOfBoards = 4\n";
        for (int b = 0; b < 4; ++b)
            for (int c = 0; c < 4; ++c)
                r << "[Software.Harkwell.\"Recorder 1\".Board" << b << ".Channel" << c
                  << "]\nStartByLevel = 0\n";
    }
    std::vector<std::string> env = {"KV7000_HOME=" + home.string(), "QT_QPA_PLATFORM=offscreen"};
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    char* args[] = {const_cast<char*>(recorder.c_str()), nullptr};
    pid_t pid = 0;
    const auto started = std::chrono::steady_clock::now();
    if (posix_spawn(&pid, recorder.c_str(), nullptr, nullptr, args, envp.data()) != 0) return 2;
    while (!AnyRecordData(home / "drives" / "c") &&
           std::chrono::steady_clock::now() - started < 30s) {
        std::this_thread::sleep_for(5ms);
    }
    const double firstSound =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::this_thread::sleep_for(3s);  // past the start
    constexpr auto Span = 20s;
    const double cpu0 = CpuSeconds(pid);
    std::this_thread::sleep_for(Span);
    const double share = (CpuSeconds(pid) - cpu0) / static_cast<double>(Span.count()) * 100;
    const long rss = RssKiB(pid);
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);

    std::printf("the Recorder, window shown, sixteen channels recording\n");
    std::printf("%-44s %12s %12s\n", "figure", "measured", "target");
    std::printf("%-44s %10.2f s %12s\n", "start to first sound on disk", firstSound, "< 1 s*");
    std::printf("%-44s %11.2f%% %12s\n", "process, of one core", share, "");
    std::printf("%-44s %11.2f%% %12s\n", "  less the simulator's share", share - simulatorShare, "< 5%");
    std::printf("%-44s %9ld KiB %12s\n", "resident memory", rss, "< 100 MB");
    std::printf("%-44s %12d %12s\n", "exit code after SIGTERM", WIFEXITED(status) ? WEXITSTATUS(status) : -1, "0");
    std::printf("* the first record file holds sound once the boards' pre-record is written\n");
    fs::remove_all(home);
    return 0;
}
