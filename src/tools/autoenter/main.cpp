// Autoenter: sets the computer's automatic logon for the station, with the rights of root
// (the Recorder starts it through pkexec).
//
//   Autoenter [--root FOLDER] on NAME    log NAME in at boot; an account of that name that is
//                                        missing is created in the administrators' group with
//                                        the password read from standard input
//   Autoenter [--root FOLDER] off        no automatic logon
//
// Every file it reads or writes is under FOLDER ("/" by default), so that it can be tried on
// a scratch copy of a system. The password is read from standard input only, never from the
// command line, and goes to chpasswd the same way. The exit code is a logon::Result.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/autologon.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
namespace logon = kv::sys::logon;

constexpr auto ToolTimeout = std::chrono::minutes(2);

void usage() {
    std::fputs("usage: Autoenter [--root FOLDER] on NAME | off\n"
               "       the password of a new account is read from standard input\n",
               stderr);
}

// The system's account tools, from the system's folders only.
fs::path systemTool(const char* name) {
    for (const char* folder : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
        const fs::path candidate = fs::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

int runTool(const char* name, std::vector<std::string> args, const std::string& input) {
    const fs::path tool = systemTool(name);
    if (tool.empty()) {
        std::fprintf(stderr, "Autoenter: %s not found\n", name);
        return -1;
    }
    const pid_t pid = kv::sys::startFileWithInput(tool, args, input);
    int code = -1;
    if (pid <= 0 || !kv::sys::waitForExit(pid, ToolTimeout, &code)) return -1;
    return code;
}

std::vector<std::string> withRoot(const fs::path& root, std::vector<std::string> args) {
    if (root != "/") args.insert(args.begin(), {"--root", root.string()});
    return args;
}

// The first line of standard input.
std::string readPassword() {
    std::string text;
    char buffer[512];
    ssize_t n = 0;
    while (text.size() < 4096 && (n = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    std::fill(std::begin(buffer), std::end(buffer), '\0');
    const auto end = text.find_first_of("\r\n");
    if (end != std::string::npos) {
        std::fill(text.begin() + static_cast<std::ptrdiff_t>(end), text.end(), '\0');
        text.resize(end);
    }
    return text;
}

int CreateLogonAccount(const fs::path& root, const std::string& name) {
    std::string password = readPassword();
    if (password.empty()) {
        std::fputs("Autoenter: a new account needs a password on standard input\n", stderr);
        return logon::AccountNotCreated;
    }
    int result = logon::Done;
    if (runTool("useradd", withRoot(root, {"--create-home", "--groups", logon::AdministratorsGroup,
                                           "--comment", logon::AccountComment, "--shell",
                                           "/bin/bash", "--", name}),
                {}) != 0) {
        std::fprintf(stderr, "Autoenter: useradd could not create %s\n", name.c_str());
        result = logon::AccountNotCreated;
    } else {
        std::string line = name + ":" + password + "\n";
        if (runTool("chpasswd", withRoot(root, {"--crypt-method", "YESCRYPT"}), line) != 0) {
            std::fprintf(stderr, "Autoenter: chpasswd could not set the password of %s\n",
                         name.c_str());
            result = logon::AccountNotCreated;
        }
        std::fill(line.begin(), line.end(), '\0');
    }
    std::fill(password.begin(), password.end(), '\0');
    return result;
}

int switchOn(const fs::path& root, const std::string& name) {
    if (!logon::validAccountName(name)) {
        std::fputs("Autoenter: not an account name\n", stderr);
        return logon::BadName;
    }
    if (!logon::lightDmInstalled(root)) {
        std::fputs("Autoenter: LightDM is not installed\n", stderr);
        return logon::NoLightDm;
    }
    switch (logon::accountState(root, name)) {
    case logon::Account::Present:
        break;
    case logon::Account::Missing:
        if (const int result = CreateLogonAccount(root, name); result != logon::Done) return result;
        break;
    case logon::Account::Unknown:
        std::fputs("Autoenter: the accounts cannot be read\n", stderr);
        return logon::AccountNotCreated;
    }
    if (!logon::writeDropIn(root, name)) {
        std::fputs("Autoenter: the LightDM drop-in cannot be written\n", stderr);
        return logon::DropInNotWritten;
    }
    return logon::Done;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    fs::path root = "/";
    if (args.size() >= 2 && args[0] == "--root") {
        root = args[1];
        args.erase(args.begin(), args.begin() + 2);
        if (root.is_relative()) {
            usage();
            return logon::BadUsage;
        }
    }
    ::umask(022);
    if (args.size() == 2 && args[0] == "on") return switchOn(root, args[1]);
    if (args.size() == 1 && args[0] == "off")
        return logon::removeDropIn(root) ? logon::Done : logon::DropInNotWritten;
    usage();
    return logon::BadUsage;
}
