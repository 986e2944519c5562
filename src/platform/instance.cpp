#include "platform/instance.h"

#include <fmt/format.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/errors.h"
#include "platform/station.h"

namespace kv::sys {
namespace {

// One byte each way; a connection carries one request.
constexpr char ActivateByte = 'A';
constexpr char PingByte = 'P';
constexpr char PongByte = 'p';

std::uint64_t fnv1a(std::string_view text, std::uint64_t basis) {
    std::uint64_t hash = basis;
    for (const unsigned char ch : text) {
        hash ^= ch;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

struct Address {
    sockaddr_un addr{};
    socklen_t length = 0;
};

// "\0kv7000/<128 bits of the station folder>/<class>". The folder goes in as a hash, so a
// deep folder leaves room for the class name; two hashes make a clash of stations unthinkable.
std::optional<Address> addressOf(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos) {
        fail(InvalidName);
        return std::nullopt;
    }
    std::error_code ec;
    auto folder = std::filesystem::weakly_canonical(stationFolder(), ec);
    if (ec) folder = stationFolder();
    const std::string path = folder.string();
    const std::string text =
        fmt::format("kv7000/{:016x}{:016x}/{}", fnv1a(path, 0xcbf29ce484222325ULL),
                    fnv1a(path, 0x84222325cbf29ce4ULL), name);
    Address a;
    a.addr.sun_family = AF_UNIX;
    if (text.size() + 1 > sizeof a.addr.sun_path) {
        fail(FilenameTooLong);
        return std::nullopt;
    }
    std::copy(text.begin(), text.end(), a.addr.sun_path + 1);  // sun_path[0] = 0: abstract
    a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + text.size());
    return a;
}

const sockaddr* raw(const Address& a) {
    return reinterpret_cast<const sockaddr*>(&a.addr);
}

UniqueFd newSocket() {
    return UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
}

// A connection to the holder, or none with the last error: FileNotFound when nobody holds the
// class, Busy when the holder has a full queue of unheard requests.
UniqueFd connectTo(const std::string& name) {
    const auto address = addressOf(name);
    if (!address) return {};
    UniqueFd fd = newSocket();
    if (!fd) {
        failErrno();
        return {};
    }
    if (::connect(fd.get(), raw(*address), address->length) != 0) {
        if (errno == ECONNREFUSED || errno == ENOENT) {
            fail(FileNotFound);
        } else if (errno == EAGAIN) {
            fail(Busy);
        } else {
            failErrno();
        }
        return {};
    }
    return fd;
}

bool sendByte(int fd, char byte) {
    if (::send(fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) return true;
    return failErrno();
}

}  // namespace

bool WindowClass::claim(const std::string& name) {
    if (held()) return fail(InvalidParameter);
    const auto address = addressOf(name);
    if (!address) return false;
    UniqueFd listener = newSocket();
    if (!listener) return failErrno();
    if (::bind(listener.get(), raw(*address), address->length) != 0)
        return errno == EADDRINUSE ? fail(AlreadyExists) : failErrno();
    // Requests of a hung holder queue up here until it polls again.
    if (::listen(listener.get(), SOMAXCONN) != 0) return failErrno();
    UniqueFd events(::epoll_create1(EPOLL_CLOEXEC));
    if (!events) return failErrno();
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = listener.get();
    if (::epoll_ctl(events.get(), EPOLL_CTL_ADD, listener.get(), &ev) != 0) return failErrno();
    name_ = name;
    listener_ = std::move(listener);
    events_ = std::move(events);
    return true;
}

void WindowClass::release() {
    pending_.clear();
    events_.reset();
    listener_.reset();
    name_.clear();
}

std::vector<WindowClass::Request> WindowClass::poll() {
    std::vector<Request> requests;
    if (!held()) return requests;
    accept();
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (hear(it->get(), requests)) {
            ::epoll_ctl(events_.get(), EPOLL_CTL_DEL, it->get(), nullptr);
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
    return requests;
}

// Every connection is watched until its request has been heard; the caller may connect a
// moment before it writes.
void WindowClass::accept() {
    for (;;) {
        UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // EAGAIN: none left; anything else: try again at the next poll
        }
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd.get();
        ::epoll_ctl(events_.get(), EPOLL_CTL_ADD, fd.get(), &ev);  // unwatched, still heard
        pending_.push_back(std::move(fd));
    }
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
    const UniqueFd fd = connectTo(name);
    if (!fd) return 0;
    // The credentials are those of the holder when it began to listen: its process id.
    ucred cred{};
    socklen_t length = sizeof cred;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) {
        failErrno();
        return 0;
    }
    return cred.pid;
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
