#include "platform/instance.h"

#include <fcntl.h>
#include <signal.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/errors.h"
#include "platform/privatefiles.h"
#include "platform/station.h"

namespace kv::sys {
namespace {

// One byte each way; a connection carries one request.
constexpr char ActivateByte = 'A';
constexpr char PingByte = 'P';
constexpr char PongByte = 'p';

// The classes of a station live here, closed to every other account.
constexpr const char* FolderName = ".classes";
constexpr std::size_t MaxNameLength = 80;

bool validName(const std::string& name) {
    return !name.empty() && name.size() <= MaxNameLength && name != "." && name != ".." &&
           name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

// The own account, and root, which can reach everything anyway.
bool trustedUser(uid_t uid) {
    return uid == ::geteuid() || uid == 0;
}

// The folder of classes as a path descriptor. With create, it is made (or closed) for this
// account alone. A folder that belongs to another account is refused (AccessDenied).
UniqueFd openFolder(bool create) {
    const auto folder = stationFolder() / FolderName;
    if (create && !makePrivateFolder(folder.string())) return {};
    UniqueFd fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) {
            fail(FileNotFound);
        } else {
            failErrno();
        }
        return {};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        failErrno();
        return {};
    }
    if (!trustedUser(st.st_uid) && ::geteuid() != 0) {
        fail(AccessDenied);
        return {};
    }
    return fd;
}

struct Address {
    sockaddr_un addr{};
    socklen_t length = 0;
};

// The socket's name through the folder's descriptor: short whatever the station's path, and
// the folder cannot be swapped under us between the check and the use.
Address addressIn(int folder, const std::string& name) {
    const std::string path = fmt::format("/proc/self/fd/{}/{}", folder, name);
    Address a;
    a.addr.sun_family = AF_UNIX;
    std::copy(path.begin(), path.end(), a.addr.sun_path);
    a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return a;
}

const sockaddr* raw(const Address& a) {
    return reinterpret_cast<const sockaddr*>(&a.addr);
}

std::string lockName(const std::string& name) {
    return name + ".lock";
}

UniqueFd newSocket() {
    return UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
}

// The process at the other end when it runs under a trusted account.
std::optional<pid_t> trustedPeer(int fd) {
    ucred cred{};
    socklen_t length = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return std::nullopt;
    if (!trustedUser(cred.uid)) return std::nullopt;
    return cred.pid;
}

// A holder killed while one of its threads waits in the kernel (a write to a drive that does
// not answer) keeps its descriptors, and with them its class, until that wait ends. It is ending
// all the same: its main thread is gone, or the kill is pending.
bool exiting(pid_t pid) {
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    if (!status) return true;
    std::string line;
    while (std::getline(status, line)) {
        const auto value = line.find_first_not_of(" \t", line.find(':') + 1);
        if (value == std::string::npos) continue;
        if (line.starts_with("State:")) {
            if (line[value] == 'Z' || line[value] == 'X') return true;
        } else if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) {
            const auto pending = std::strtoull(line.c_str() + value, nullptr, 16);
            if (pending & (1ULL << (SIGKILL - 1))) return true;
        }
    }
    return false;
}

// A connection to the holder, or none with the last error: FileNotFound when nobody holds the
// class, Busy when the holder has a full queue of unheard requests, AccessDenied when the
// class is not this account's. holder gets the holder's process id.
UniqueFd connectTo(const std::string& name, pid_t* holder = nullptr, bool evenExiting = false) {
    if (!validName(name)) {
        fail(InvalidName);
        return {};
    }
    const UniqueFd folder = openFolder(false);
    if (!folder) return {};
    UniqueFd fd = newSocket();
    if (!fd) {
        failErrno();
        return {};
    }
    const Address address = addressIn(folder.get(), name);
    if (::connect(fd.get(), raw(address), address.length) != 0) {
        if (errno == ECONNREFUSED || errno == ENOENT) {
            fail(FileNotFound);
        } else if (errno == EAGAIN) {
            fail(Busy);
        } else {
            failErrno();
        }
        return {};
    }
    // The credentials are those of the holder when it began to listen.
    const auto peer = trustedPeer(fd.get());
    if (!peer) {
        fail(AccessDenied);
        return {};
    }
    if (!evenExiting && exiting(*peer)) {
        fail(FileNotFound);
        return {};
    }
    if (holder) *holder = *peer;
    return fd;
}

// True while a holder has the class, also in the moment between taking it and listening.
bool lockHeld(const std::string& name) {
    const UniqueFd folder = openFolder(false);
    if (!folder) return false;
    const UniqueFd lock(::openat(folder.get(), lockName(name).c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!lock) return false;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    return ::fcntl(lock.get(), F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

bool sendByte(int fd, char byte) {
    if (::send(fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) return true;
    return failErrno();
}

bool watch(int events, int fd) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    return ::epoll_ctl(events, EPOLL_CTL_ADD, fd, &ev) == 0;
}

}  // namespace

WindowClass& WindowClass::operator=(WindowClass&& other) noexcept {
    if (this != &other) {
        release();
        name_ = std::move(other.name_);
        lock_ = std::move(other.lock_);
        folder_ = std::move(other.folder_);
        listener_ = std::move(other.listener_);
        events_ = std::move(other.events_);
        timer_ = std::move(other.timer_);
        listening_ = other.listening_;
        listenAgain_ = other.listenAgain_;
        pending_ = std::move(other.pending_);
    }
    return *this;
}

bool WindowClass::claim(const std::string& name) {
    if (held()) return fail(InvalidParameter);
    if (!validName(name)) return fail(InvalidName);
    UniqueFd folder = openFolder(true);
    if (!folder) return false;
    // Holding is the lock: it goes with the holder however that ends.
    UniqueFd lock(::openat(folder.get(), lockName(name).c_str(),
                           O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock) return failErrno();
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(lock.get(), F_OFD_SETLK, &whole) != 0) {
        if (errno != EAGAIN && errno != EACCES) return failErrno();
        // A holder that is ending keeps its lock until the kernel lets it go: the class is
        // taken anew under fresh names, and the old ones stay with it, unreachable.
        pid_t holder = 0;
        if (!connectTo(name, &holder, true) || holder <= 0 || !exiting(holder))
            return fail(AlreadyExists);
        ::unlinkat(folder.get(), lockName(name).c_str(), 0);
        ::unlinkat(folder.get(), name.c_str(), 0);
        lock = UniqueFd(::openat(folder.get(), lockName(name).c_str(),
                                 O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!lock || ::fcntl(lock.get(), F_OFD_SETLK, &whole) != 0) return fail(AlreadyExists);
    }

    ::unlinkat(folder.get(), name.c_str(), 0);  // the socket of a holder that died
    UniqueFd listener = newSocket();
    if (!listener) return failErrno();
    const Address address = addressIn(folder.get(), name);
    if (::bind(listener.get(), raw(address), address.length) != 0) return failErrno();
    // Requests of a hung holder queue up here until it polls again.
    if (::listen(listener.get(), SOMAXCONN) != 0) {
        failErrno();
        ::unlinkat(folder.get(), name.c_str(), 0);
        return false;
    }
    UniqueFd events(::epoll_create1(EPOLL_CLOEXEC));
    UniqueFd timer(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    if (!events || !timer || !watch(events.get(), listener.get()) ||
        !watch(events.get(), timer.get())) {
        failErrno();
        ::unlinkat(folder.get(), name.c_str(), 0);
        return false;
    }
    name_ = name;
    lock_ = std::move(lock);
    folder_ = std::move(folder);
    listener_ = std::move(listener);
    events_ = std::move(events);
    timer_ = std::move(timer);
    listening_ = true;
    return true;
}

void WindowClass::release() {
    pending_.clear();
    events_.reset();
    timer_.reset();
    if (listener_ && folder_) ::unlinkat(folder_.get(), name_.c_str(), 0);
    listener_.reset();
    folder_.reset();
    lock_.reset();  // last: nobody takes the class while its socket is still there
    listening_ = false;
    name_.clear();
}

std::vector<WindowClass::Request> WindowClass::poll() {
    std::vector<Request> requests;
    if (!held()) return requests;
    std::uint64_t expirations = 0;
    [[maybe_unused]] const auto n = ::read(timer_.get(), &expirations, sizeof expirations);

    if (!listening_ && Clock::now() >= listenAgain_) watchListener(true);
    if (listening_) accept();
    const auto now = Clock::now();
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (hear(it->fd.get(), requests) || now - it->since >= IdleLimit) {
            forget(it);  // heard, gone, or silent for too long
        } else {
            ++it;
        }
    }
    armTimer();
    return requests;
}

// Every connection is watched until its request has been heard; the caller may connect a
// moment before it writes.
void WindowClass::accept() {
    for (;;) {
        UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The connection stays queued and the listener readable: listening on would
                // wake the main loop at once, again and again.
                watchListener(false);
                listenAgain_ = Clock::now() + AcceptPause;
            }
            return;  // EAGAIN: none left
        }
        if (!trustedPeer(fd.get())) continue;  // closed unheard
        if (pending_.size() >= MaxWaiting) forget(pending_.begin());
        watch(events_.get(), fd.get());  // unwatched, still heard at the next poll
        pending_.push_back({std::move(fd), Clock::now()});
    }
}

void WindowClass::watchListener(bool on) {
    if (on == listening_) return;
    if (on) {
        listening_ = watch(events_.get(), listener_.get());
    } else {
        ::epoll_ctl(events_.get(), EPOLL_CTL_DEL, listener_.get(), nullptr);
        listening_ = false;
    }
}

// The timer wakes the holder when the oldest waiting connection has been silent too long, or
// when the listener is to be watched again.
void WindowClass::armTimer() {
    std::optional<Clock::time_point> due;
    if (!pending_.empty()) due = pending_.front().since + IdleLimit;
    if (!listening_) due = due ? std::min(*due, listenAgain_) : listenAgain_;
    itimerspec wake{};
    if (due) {
        const auto left = std::max<Clock::duration>(*due - Clock::now(), std::chrono::milliseconds(1));
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        wake.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
        wake.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
    }
    ::timerfd_settime(timer_.get(), 0, &wake, nullptr);
}

void WindowClass::forget(std::vector<Pending>::iterator it) {
    ::epoll_ctl(events_.get(), EPOLL_CTL_DEL, it->fd.get(), nullptr);
    pending_.erase(it);
}

// Reads and answers the request of one connection. False while it has not arrived.
bool WindowClass::hear(int connection, std::vector<Request>& requests) {
    char byte = 0;
    const auto n = ::recv(connection, &byte, 1, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    if (n != 1) return true;  // the caller went away without asking
    if (byte == ActivateByte) {
        requests.push_back(Request::Activate);
    } else if (byte == PingByte) {
        sendByte(connection, PongByte);
        requests.push_back(Request::Ping);
    }
    return true;
}

pid_t findWindow(const std::string& name) {
    // A holder that has taken its class listens a moment later: wait for that moment.
    for (int attempt = 0;; ++attempt) {
        pid_t pid = 0;
        if (connectTo(name, &pid)) return pid;
        const auto error = lastError();
        if (error != FileNotFound || attempt >= 250 || !lockHeld(name)) {
            setLastError(error);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool activateWindow(const std::string& name) {
    const UniqueFd fd = connectTo(name);
    return fd && sendByte(fd.get(), ActivateByte);
}

PendingPing::PendingPing(const std::string& name) : fd_(connectTo(name)) {
    if (fd_ && !sendByte(fd_.get(), PingByte)) fd_.reset();
}

bool PendingPing::answered() {
    if (!sent()) return false;
    char byte = 0;
    const auto n = ::recv(fd_.get(), &byte, 1, MSG_DONTWAIT);
    if (n == 1 && byte == PongByte) return true;
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return fail(Timeout);
    return fail(BrokenPipe);  // the holder closed without answering
}

bool pingWindow(const std::string& name, std::chrono::milliseconds timeout) {
    PendingPing ping(name);
    if (!ping.sent()) return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{ping.descriptor(), POLLIN, 0};
        const int ready =
            ::poll(&p, 1, static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return ready == 0 ? fail(Timeout) : failErrno();
        return ping.answered();
    }
}

}  // namespace kv::sys
