#include "platform/shutdown.h"

#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kv::sys {
namespace {

std::atomic<bool> requested{false};
std::atomic<int> wakeFd{-1};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler may touch only lock-free atomics");

// Lives for the whole process: a handler may fire at any moment, even during exit.
int ensureWakeFd() {
    static std::once_flag once;
    std::call_once(once, [] { wakeFd.store(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)); });
    return wakeFd.load();
}

// Async-signal-safe: an atomic store and one write(2), errno kept for the interrupted code.
void signalShutdown() {
    const int saved = errno;
    requested.store(true);
    const int fd = wakeFd.load();
    if (fd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(fd, &one, sizeof one);
    }
    errno = saved;
}

void onSignal(int) {
    signalShutdown();
}

}  // namespace

void installShutdownHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        ensureWakeFd();
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGINT, &action, nullptr);
    });
}

void takeShutdownSignals() {
    static std::once_flag once;
    std::call_once(once, [] {
        installShutdownHandler();
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGTERM);
        sigaddset(&signals, SIGINT);
        ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
        std::thread([signals] {
            for (;;) {
                int signal = 0;
                if (::sigwait(&signals, &signal) == 0) signalShutdown();
            }
        }).detach();
    });
}

bool shutdownRequested() {
    return requested.load();
}

void requestShutdown() {
    ensureWakeFd();
    signalShutdown();
}

int shutdownDescriptor() {
    return ensureWakeFd();
}

}  // namespace kv::sys
