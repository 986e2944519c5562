#pragma once
// Window classes: a name that a running program holds within its station folder and answers on
// from its main thread. The holder's process id is its window handle. This gives the single
// instance rule, "is that program running" and the hang test.
//
// A class is a Unix socket in the station's folder of classes, ".classes", which only the
// station's own account may enter: no other account can hold, reach or squat a class, and
// both ends check the other's credentials as well (the own account or root). Holding is a
// lock on "<class>.lock" beside the socket, which the kernel frees when the holder ends in
// any way, so a socket left by a dead process never makes a class look held. Programs started
// through process.h do not inherit it; a bare fork() does, and the class then stays held while
// the child lives.
//
// The holder hears a connection for a moment only (IdleLimit) and keeps a bounded number
// waiting; when it runs out of descriptors it stops listening for a while instead of waking
// its main loop again and again.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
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
    ~WindowClass() { release(); }
    WindowClass(WindowClass&&) noexcept = default;
    WindowClass& operator=(WindowClass&& other) noexcept;

    /// A connection that has said nothing for this long is closed.
    static constexpr std::chrono::milliseconds IdleLimit{1000};
    /// Connections waiting to be heard at most; the oldest goes first.
    static constexpr std::size_t MaxWaiting = 64;
    /// How long the holder stops listening after an accept failed for want of descriptors.
    static constexpr std::chrono::milliseconds AcceptPause{200};

    /// Takes the class for this process. False when another holder in this station has it
    /// (AlreadyExists as last error), when the folder of classes is not this account's own
    /// (AccessDenied), or when this object already holds a class.
    bool claim(const std::string& name);
    void release();
    bool held() const { return listener_.valid(); }
    const std::string& name() const { return name_; }

    /// Becomes readable while requests wait; for a socket notifier of the main loop.
    int descriptor() const { return events_.get(); }
    /// Takes every waiting request without blocking and answers the pings. Call it from the
    /// main thread only: an answer means that thread is running.
    std::vector<Request> poll();
    /// Connections accepted and not yet heard.
    std::size_t waiting() const { return pending_.size(); }

private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        UniqueFd fd;
        Clock::time_point since;
    };

    void accept();
    void watchListener(bool on);
    void armTimer();
    bool hear(int connection, std::vector<Request>& requests);
    void forget(std::vector<Pending>::iterator it);

    std::string name_;
    UniqueFd lock_;      // held while this object holds the class
    UniqueFd folder_;    // the folder of classes, for removing the socket on release
    UniqueFd listener_;
    UniqueFd events_;    // epoll over the listener, the timer and the connections not yet heard
    UniqueFd timer_;     // wakes the holder for idle connections and a paused listener
    bool listening_ = false;
    Clock::time_point listenAgain_{};
    std::vector<Pending> pending_;  // connected, request not yet heard, oldest first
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
