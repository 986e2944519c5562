#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>

#include "platform/errors.h"
#include "platform/fs_fd.h"
#include "platform/station.h"

extern char** environ;

namespace kv::sys {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view DeletedSuffix = " (deleted)";

// The system calls themselves: they need no wrapper from the C library.
int openPidfd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

int signalPidfd(int pidfd, int signal) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

// A link of /proc names a file replaced since it was opened with " (deleted)" after its path.
fs::path withoutDeleted(std::string link) {
    if (link.size() > DeletedSuffix.size() &&
        link.compare(link.size() - DeletedSuffix.size(), DeletedSuffix.size(), DeletedSuffix) == 0)
        link.resize(link.size() - DeletedSuffix.size());
    return link;
}

fs::path procExe(pid_t pid) {
    return fs::path("/proc") / std::to_string(pid) / "exe";
}

struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

pid_t startFile(const fs::path& file, const std::vector<std::string>& args) {
    struct stat st {};
    if (file.is_relative() || ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        fail(FileNotFound);
        return 0;
    }
    if (::access(file.c_str(), X_OK) != 0) {
        failErrno();
        return 0;
    }
    std::vector<std::string> argv{file.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (auto& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);

    SpawnSetup setup;
    // A session of its own: the starter's terminal, its end or its Ctrl-C do not reach it.
    // Nothing of the starter's signal state is inherited either.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setflags(&setup.attr,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &all);
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // A descriptor left without close-on-exec (a window class, a lock) stays with its owner.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

    pid_t pid = 0;
    const int err =
        ::posix_spawn(&pid, file.c_str(), &setup.actions, &setup.attr, pointers.data(), environ);
    if (err != 0) {
        setLastError(fromErrno(err));
        return 0;
    }
    return pid;
}

pid_t startProgram(const std::string& name, const std::vector<std::string>& args) {
    if (name.empty() || name.find('/') != std::string::npos) {
        fail(InvalidName);
        return 0;
    }
    return startFile(programFile(name), args);
}

pid_t startSelf(const std::vector<std::string>& args) {
    const auto self = programOf(::getpid());
    return self.empty() ? 0 : startFile(self, args);
}

fs::path copyToTemporaryFile(const fs::path& program, const std::string& prefix) {
    const UniqueFd source(::open(program.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source) {
        failErrno();
        return {};
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string name = (fs::path(tmp && *tmp == '/' ? tmp : "/tmp") / (prefix + "XXXXXX")).string();
    // mkostemp makes the name and the file at once, readable and writable by the owner only.
    const UniqueFd copy(::mkostemp(name.data(), O_CLOEXEC));
    if (!copy) {
        failErrno();
        return {};
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const auto n = ::read(source.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const auto w = ::write(copy.get(), buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
        if (!ok) break;
    }
    if (!ok || ::fchmod(copy.get(), S_IRWXU) != 0) {
        failErrno();
        ::unlink(name.c_str());
        return {};
    }
    return name;
}

pid_t parentProcess() {
    return ::getppid();
}

fs::path programOf(pid_t pid) {
    char link[4096];
    const auto n = ::readlink(procExe(pid).c_str(), link, sizeof link - 1);
    if (n <= 0) {
        errno == ENOENT ? fail(FileNotFound) : failErrno();
        return {};
    }
    return withoutDeleted(std::string(link, static_cast<std::size_t>(n)));
}

bool runsProgram(pid_t pid, const fs::path& file) {
    if (pid <= 0) return fail(InvalidParameter);
    const auto exe = procExe(pid);
    struct stat running {};
    if (::stat(exe.c_str(), &running) != 0) {
        // A zombie has no program left: it runs nothing.
        return errno == ENOENT || errno == ESRCH ? fail(FileNotFound) : failErrno();
    }
    struct stat expected {};
    if (::stat(file.c_str(), &expected) == 0 && running.st_dev == expected.st_dev &&
        running.st_ino == expected.st_ino)
        return true;
    // The program file may have been replaced by a newer one since the process started.
    char link[4096];
    const auto n = ::readlink(exe.c_str(), link, sizeof link - 1);
    if (n <= 0) return failErrno();
    std::error_code ec;
    const auto canonical = fs::weakly_canonical(file, ec);
    if (!ec && withoutDeleted(std::string(link, static_cast<std::size_t>(n))) == canonical &&
        running.st_nlink == 0)
        return true;
    return fail(AccessDenied);
}

ProcessHandle ProcessHandle::open(pid_t pid, const fs::path& file) {
    ProcessHandle handle;
    if (pid <= 0) {
        fail(InvalidParameter);
        return handle;
    }
    // The descriptor holds on to this very process; a pid reused later names another.
    UniqueFd pidfd(openPidfd(pid));
    if (!pidfd) {
        errno == ESRCH ? fail(FileNotFound) : failErrno();
        return handle;
    }
    if (!runsProgram(pid, file)) return handle;
    // Alive now, so it was alive while its program was looked at: the look was at it.
    if (signalPidfd(pidfd.get(), 0) != 0) {
        errno == ESRCH ? fail(FileNotFound) : failErrno();
        return handle;
    }
    handle.fd_ = std::move(pidfd);
    handle.pid_ = pid;
    return handle;
}

bool ProcessHandle::signal(int signal) const {
    if (!valid()) return fail(InvalidHandle);
    if (signalPidfd(fd_.get(), signal) != 0) return errno == ESRCH ? fail(FileNotFound) : failErrno();
    return true;
}

bool endProcess(pid_t pid, const fs::path& file, int signal) {
    ProcessHandle handle = ProcessHandle::open(pid, file);
    return handle.valid() && handle.signal(signal);
}

bool waitForExit(pid_t pid, std::chrono::milliseconds timeout, int* exitCode) {
    if (pid <= 0) return fail(InvalidParameter);
    const UniqueFd pidfd(openPidfd(pid));
    if (!pidfd) {
        if (errno == ESRCH) return true;  // gone, and reaped by whoever started it
        return failErrno();
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{pidfd.get(), POLLIN, 0};
        const int ready =
            ::poll(&p, 1, static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return failErrno();
        if (ready == 0) return fail(Timeout);
        break;
    }
    // Only a child of ours can be reaped; the pid of an unreaped child is not reused.
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid && exitCode)
        *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

}  // namespace kv::sys
