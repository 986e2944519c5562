// A program started with something to read on its standard input. The input is small, so it
// fits in the socket's buffer at once and the starter never waits for the program to read it.
// A socket rather than a pipe: a program that ends without reading cannot raise SIGPIPE in
// the starter.
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/errors.h"
#include "platform/fs_fd.h"
#include "platform/process.h"

extern char** environ;

namespace kv::sys {

namespace {
constexpr std::size_t MaxInput = 4096;  // well within a socket's buffer
}  // namespace

pid_t startFileWithInput(const std::filesystem::path& file, const std::vector<std::string>& args,
                         const std::string& input) {
    struct stat st {};
    if (file.is_relative() || ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        fail(FileNotFound);
        return 0;
    }
    if (input.size() > MaxInput) {
        fail(InvalidParameter);
        return 0;
    }
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        failErrno();
        return 0;
    }
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);

    std::vector<std::string> argv{file.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (auto& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawn_file_actions_adddup2(&actions, readEnd.get(), STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    pid_t pid = 0;
    const int err = ::posix_spawn(&pid, file.c_str(), &actions, &attr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (err != 0) {
        setLastError(fromErrno(err));
        return 0;
    }
    readEnd = UniqueFd();
    const char* p = input.data();
    std::size_t left = input.size();
    while (left > 0) {
        const auto n = ::send(writeEnd.get(), p, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // The end of the input: the program reads no further than this.
    ::shutdown(writeEnd.get(), SHUT_WR);
    return pid;
}

}  // namespace kv::sys
