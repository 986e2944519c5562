#include "platform/sysinfo.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/fs_fd.h"
#include "platform/process.h"
#include "platform/station.h"
#include "platform/systemactions.h"

#ifndef KV_PRODUCT
#error "KV_PRODUCT and KV_VERSION come from the build (src/platform/CMakeLists.txt)"
#endif

namespace kv::sys {

namespace {

constexpr std::uint64_t KiB = 1024;
// The user half of the address space of a 64-bit process with four-level page tables.
constexpr std::uint64_t UserAddressSpace = std::uint64_t{1} << 47;
constexpr int OldestKernel = 4;
// How long a desktop or system tool may take to say whether it did what was asked.
constexpr auto SystemToolWait = std::chrono::seconds(10);

// "Name:   1234 kB" lines of a /proc file, in bytes.
std::map<std::string, std::uint64_t> readKilobytes(const char* path) {
    std::map<std::string, std::uint64_t> values;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::istringstream rest(line.substr(colon + 1));
        std::uint64_t value = 0;
        std::string unit;
        if (!(rest >> value)) continue;
        rest >> unit;
        values[line.substr(0, colon)] = unit == "kB" ? value * KiB : value;
    }
    return values;
}

// A desktop tool is the system's, so it is looked for in the system's folders only.
std::filesystem::path systemTool(const char* name) {
    for (const char* folder : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        auto candidate = std::filesystem::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

VersionInfo compiledVersion() {
    VersionInfo info{KV_PRODUCT, KV_VERSION, 0, 0, 0};
    std::sscanf(KV_VERSION, "%d.%d.%d", &info.major, &info.minor, &info.patch);
    return info;
}

}  // namespace

MemoryStatus memoryStatus() {
    MemoryStatus status;
    const auto mem = readKilobytes("/proc/meminfo");
    const auto value = [&](const char* key) {
        const auto it = mem.find(key);
        return it == mem.end() ? std::uint64_t{0} : it->second;
    };
    status.totalPhysical = value("MemTotal");
    status.availablePhysical = mem.count("MemAvailable") ? value("MemAvailable") : value("MemFree");
    std::uint64_t swapTotal = value("SwapTotal");
    std::uint64_t swapFree = value("SwapFree");
    if (status.totalPhysical == 0) {
        struct sysinfo info {};
        if (::sysinfo(&info) != 0) {
            failErrno();
            return {};
        }
        status.totalPhysical = std::uint64_t{info.totalram} * info.mem_unit;
        status.availablePhysical = std::uint64_t{info.freeram + info.bufferram} * info.mem_unit;
        swapTotal = std::uint64_t{info.totalswap} * info.mem_unit;
        swapFree = std::uint64_t{info.freeswap} * info.mem_unit;
    }
    status.totalPageFile = status.totalPhysical + swapTotal;
    status.availablePageFile = status.availablePhysical + swapFree;

    rlimit limit{};
    status.totalVirtual = ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                              ? std::min<std::uint64_t>(limit.rlim_cur, UserAddressSpace)
                              : UserAddressSpace;
    const auto self = readKilobytes("/proc/self/status");
    const auto used = self.count("VmSize") ? self.at("VmSize") : 0;
    status.availableVirtual = used < status.totalVirtual ? status.totalVirtual - used : 0;
    return status;
}

const VersionInfo& programVersion() {
    static const VersionInfo info = compiledVersion();
    return info;
}

std::string systemVersion() {
    utsname name{};
    if (::uname(&name) != 0) return {};
    return name.release;
}

std::optional<std::string> unsupportedSystem() {
    utsname name{};
    if (::uname(&name) != 0) return std::string("Не удается определить версию ОС");
    std::vector<std::string> missing;
    if (std::string(name.sysname) != "Linux" || std::atoi(name.release) < OldestKernel)
        missing.push_back(fmt::format("ядро Linux {} или новее", OldestKernel));
    if (UniqueFd probe(::eventfd(0, EFD_CLOEXEC)); !probe && errno == ENOSYS)
        missing.push_back("eventfd");
    // Ending a process safely needs a descriptor of the process.
    if (UniqueFd probe(static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0)));
        !probe && errno == ENOSYS)
        missing.push_back("pidfd");
    if (missing.empty()) return std::nullopt;
    return fmt::format("Эта версия ОС не поддерживается: {} {}.\nДля работы программы нужно: {}.",
                       name.sysname, name.release, fmt::join(missing, ", "));
}

bool setScreenSaver(bool on) {
    if (systemSimulated()) return logSystemAction(on ? "screen saver on" : "screen saver off");
    const auto tool = systemTool("xdg-screensaver");
    if (tool.empty()) return fail(NotSupported);
    const pid_t pid = startFile(tool, {on ? "activate" : "reset"});
    if (pid == 0) return false;
    int code = -1;
    if (!waitForExit(pid, SystemToolWait, &code)) return false;
    // 3: the desktop lacks the tool that xdg-screensaver would call.
    if (code == 3) return fail(NotSupported);
    return code == 0 ? true : fail(GeneralFailure);
}

bool restartComputer() {
    if (systemSimulated()) return logSystemAction("restart");
    const auto tool = systemTool("systemctl");
    if (tool.empty()) return fail(NotSupported);
    const pid_t pid = startFile(tool, {"reboot"});
    if (pid == 0) return false;
    int code = -1;
    if (!waitForExit(pid, SystemToolWait, &code)) return false;
    return code == 0 ? true : fail(AccessDenied);
}

}  // namespace kv::sys
