#pragma once
// Window classes: a name that a running program holds within its station folder and answers on
// from its main thread. The holder's process id is its window handle. This gives the single
// instance rule, "is that program running" and the hang test.
//
// A class is an abstract Unix socket whose name is made from the station folder's canonical
// path and the class name. The kernel frees it when the holder ends in any way, so no file of
// a dead process can make a class look held. Programs started through process.h do not
// inherit it; a bare fork() does, and the class then stays held while the child lives.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/fs_fd.h"

namespace kv::sys {

class WindowClass {
public:
    enum class Request {
        Activate,  // come to the front
        Ping,      // already answered by poll(); reported for the curious
    };

    WindowClass() = default;
    ~WindowClass() = default;  // releases the class
    WindowClass(WindowClass&&) noexcept = default;
    WindowClass& operator=(WindowClass&&) noexcept = default;

    /// Takes the class for this process. False when another holder in this station has it
    /// (AlreadyExists as last error), or when this object already holds a class.
    bool claim(const std::string& name);
    void release();
    bool held() const { return listener_.valid(); }
    const std::string& name() const { return name_; }

    /// Becomes readable while requests wait; for a socket notifier of the main loop.
    int descriptor() const { return events_.get(); }
    /// Takes every waiting request without blocking and answers the pings. Call it from the
    /// main thread only: an answer means that thread is running.
    std::vector<Request> poll();

private:
    void accept();
    bool hear(int connection, std::vector<Request>& requests);

    std::string name_;
    UniqueFd listener_;
    UniqueFd events_;                // epoll over the listener and the connections not yet heard
    std::vector<UniqueFd> pending_;  // connected, request not yet heard
};

/// The process id of the holder of a class in this station, 0 when nobody holds it. Needs no
/// answer from the holder, so a hung holder is found too.
pid_t findWindow(const std::string& name);

/// Asks the holder to come to the front, without waiting for it. False when nobody holds it.
bool activateWindow(const std::string& name);

/// True when the holder's main thread answered within the time-out: the hang test.
bool pingWindow(const std::string& name, std::chrono::milliseconds timeout);

/// The hang test for a caller with more to wait for: the ping is sent at once and its
/// descriptor becomes readable when the answer comes (or the holder goes away).
class PendingPing {
public:
    /// Not sent (descriptor -1) with the last error when nobody holds the class.
    explicit PendingPing(const std::string& name);
    bool sent() const { return fd_.valid(); }
    int descriptor() const { return fd_.get(); }
    /// True once the answer has arrived; does not wait.
    bool answered();

private:
    UniqueFd fd_;
};

}  // namespace kv::sys
