#pragma once
// Starting and ending the station's programs. A program starts from an argument list, never
// through a shell or a PATH search; it runs in a session of its own with its input and output
// on /dev/null, so it outlives its starter and shows nothing on the starter's terminal.
//
// A process is ended only when it is verified to run the expected program file, so a process
// id that the system has since given to another program is never hit.
#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs_fd.h"

namespace kv::sys {

/// Starts an executable file by its path with the arguments after its name. The process id,
/// or 0 with the last error (FileNotFound when the file is not there or not executable).
pid_t startFile(const std::filesystem::path& file, const std::vector<std::string>& args = {});
/// As startFile, with input on the program's standard input instead of /dev/null: a secret
/// that must not appear on a command line goes this way. The input (at most 4096 bytes) is
/// waiting for the program when this returns.
pid_t startFileWithInput(const std::filesystem::path& file, const std::vector<std::string>& args,
                         const std::string& input);
/// Starts a program shipped beside the running one (programFile(name)).
pid_t startProgram(const std::string& name, const std::vector<std::string>& args = {});
/// Starts the running program's own file again, as it is on disk now.
pid_t startSelf(const std::vector<std::string>& args = {});

/// A private copy of a program file in the user's temporary folder ($TMPDIR, else /tmp) under
/// a fresh name that begins with prefix, executable by its owner only; empty with the last
/// error when it cannot be made (no part of it is left then).
std::filesystem::path copyToTemporaryFile(const std::filesystem::path& program,
                                          const std::string& prefix);

/// The process that started this one (while it lives; its heir, often 1, once it has ended).
pid_t parentProcess();
/// The program file a process runs, as the system tells it; empty with the last error when
/// there is no such process or it is not ours to look at.
std::filesystem::path programOf(pid_t pid);

/// True when the process is there and runs file (by identity of the file, or by its path when
/// the file has been replaced since the process started).
bool runsProgram(pid_t pid, const std::filesystem::path& file);

/// A process held through a pidfd: what is sent through it reaches this very process, never
/// one that was given its id after it ended.
class ProcessHandle {
public:
    ProcessHandle() = default;
    /// Holds the process when it runs file (checked while it is held, so the check was of it).
    /// Invalid with the last error otherwise: FileNotFound when there is no such process,
    /// AccessDenied when it runs another program or belongs to someone else.
    static ProcessHandle open(pid_t pid, const std::filesystem::path& file);

    bool valid() const { return fd_.valid(); }
    pid_t pid() const { return pid_; }
    /// Becomes readable once the process has ended.
    int descriptor() const { return fd_.get(); }
    bool signal(int signal) const;

private:
    UniqueFd fd_;
    pid_t pid_ = 0;
};

/// Sends signal to the process only when it runs file. False with the last error:
/// FileNotFound when there is no such process, AccessDenied when it runs another program or
/// belongs to someone else.
bool endProcess(pid_t pid, const std::filesystem::path& file, int signal = SIGKILL);

/// Waits until the process has ended, at most timeout. True when it ended (or never was);
/// a child of this process is reaped, and exitCode, when given, receives its exit status
/// (128 + signal for one killed by a signal). False with Timeout when it still runs. A started
/// program that is never waited for stays in the process table after its end until its
/// starter ends too, which is harmless for the few programs the station starts.
bool waitForExit(pid_t pid, std::chrono::milliseconds timeout, int* exitCode = nullptr);

}  // namespace kv::sys
