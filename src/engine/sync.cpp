#include "engine/sync.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace kv {

namespace {

// Reads the counter: all of it for an event, one count for a semaphore. False when empty.
bool readCounter(int fd) {
    std::uint64_t value = 0;
    for (;;) {
        if (::read(fd, &value, sizeof value) == sizeof value) return true;
        if (errno != EINTR) return false;  // EAGAIN: nothing there (any more)
    }
}

void addToCounter(int fd, std::uint64_t n) {
    while (::write(fd, &n, sizeof n) < 0 && errno == EINTR) {
    }
}

}  // namespace

Waitable::Waitable(unsigned flags)
    : fd_(::eventfd(0, static_cast<int>(flags) | EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0) throw std::system_error(errno, std::system_category(), "eventfd");
}

Waitable::~Waitable() {
    ::close(fd_);
}

Event::Event(Reset kind) : Waitable(0), kind_(kind) {}

void Event::Set() {
    addToCounter(fd_, 1);
}

void Event::ResetEvent() {
    readCounter(fd_);
}

bool Event::IsSet() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

bool Event::Wait(std::chrono::milliseconds timeout) {
    return WaitAny({this}, timeout) == 0;
}

bool Event::TryTake() {
    return readCounter(fd_);
}

// A manual event stays set for every other waiter; an automatic one goes to one waiter only.
bool Event::Acquire() {
    return kind_ == Reset::Manual || TryTake();
}

Semaphore::Semaphore() : Waitable(EFD_SEMAPHORE) {}

void Semaphore::Release(std::uint32_t count) {
    if (count > 0) addToCounter(fd_, count);
}

bool Semaphore::TryTake() {
    return readCounter(fd_);
}

bool Semaphore::Take(std::chrono::milliseconds timeout) {
    return WaitAny({this}, timeout) == 0;
}

int WaitAny(std::initializer_list<Waitable*> objects, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const bool forever = timeout.count() < 0;
    const auto deadline = Clock::now() + (forever ? Clock::duration::zero() : timeout);

    std::vector<pollfd> fds;
    fds.reserve(objects.size());
    for (const Waitable* object : objects) fds.push_back({object->descriptor(), POLLIN, 0});

    for (;;) {
        int wait = -1;
        if (!forever) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            wait = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        const int ready = ::poll(fds.data(), fds.size(), wait);
        if (ready < 0 && errno != EINTR) return -1;
        if (ready > 0) {
            int index = 0;
            for (Waitable* object : objects) {
                if ((fds[index].revents & POLLIN) != 0 && object->Acquire()) return index;
                ++index;
            }
            // Readable, but another waiter took it first: wait on for the time that is left.
        }
        if (!forever && Clock::now() >= deadline) return -1;
    }
}

}  // namespace kv
