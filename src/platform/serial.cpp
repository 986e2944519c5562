#include "platform/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/errors.h"
#include "platform/station.h"

namespace kv::sys {
namespace {

bool speedOf(int baud, speed_t& speed) {
    switch (baud) {
        case 1200: speed = B1200; return true;
        case 2400: speed = B2400; return true;
        case 4800: speed = B4800; return true;
        case 9600: speed = B9600; return true;
        case 19200: speed = B19200; return true;
        case 38400: speed = B38400; return true;
        case 57600: speed = B57600; return true;
        case 115200: speed = B115200; return true;
        default: return false;
    }
}

tcflag_t sizeOf(int bits) {
    switch (bits) {
        case 5: return CS5;
        case 6: return CS6;
        case 7: return CS7;
        default: return CS8;
    }
}

void drainEventfd(int fd) {
    std::uint64_t n = 0;
    [[maybe_unused]] auto r = ::read(fd, &n, sizeof n);
}

}  // namespace

SerialPort SerialPort::open(const std::string& name) {
    SerialPort port;
    port.device_ = Machine::current().port(name);
    if (port.device_.empty()) {
        setLastError(FileNotFound);
        return port;
    }
    port.wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!port.wake_) {
        failErrno();
        return port;
    }
    // Non-blocking: every wait is a poll, and opening never waits for a carrier.
    port.fd_.reset(::open(port.device_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!port.fd_) {
        failErrno();
        return port;
    }
    // Not shared: a second open of the line fails while we hold it (root excepted).
    ::ioctl(port.fd_.get(), TIOCEXCL);
    return port;
}

bool SerialPort::configure(const SerialSettings& settings) {
    if (!fd_) return fail(InvalidHandle);
    termios t{};
    if (::tcgetattr(fd_.get(), &t) != 0) return failErrno();
    speed_t speed{};
    if (!speedOf(settings.baud, speed)) return fail(InvalidParameter);
    if (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0) return failErrno();

    // Raw bytes in: no translation, no special characters, no echo or signals.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY | INPCK);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // The modem lines are not ours to drive: no hardware handshake, no hang-up on close,
    // and no wait for a carrier.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL);
    t.c_cflag |= sizeOf(settings.dataBits) | CREAD | CLOCAL;
    if (settings.parity != Parity::None) t.c_cflag |= PARENB;
    if (settings.parity == Parity::Odd) t.c_cflag |= PARODD;
    if (settings.stopBits == 2) t.c_cflag |= CSTOPB;
    // A read returns what is there at once; waiting is poll's business.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (::tcsetattr(fd_.get(), TCSANOW, &t) != 0) return failErrno();
    // Linux raises DTR and RTS when the line opens; the time device wants both off. A line
    // without modem lines (a pseudo-terminal, some adapters) has nothing to lower.
    int lines = TIOCM_DTR | TIOCM_RTS;
    if (::ioctl(fd_.get(), TIOCMBIC, &lines) != 0 && errno != ENOTTY && errno != EINVAL)
        return failErrno();
    return true;
}

bool SerialPort::discardInput() {
    if (!fd_) return fail(InvalidHandle);
    if (::tcflush(fd_.get(), TCIFLUSH) != 0) return failErrno();
    // What arrived between the flush and now goes too.
    std::uint8_t scrap[256];
    while (::read(fd_.get(), scrap, sizeof scrap) > 0) {
    }
    return true;
}

SerialPort::ReadResult SerialPort::read(void* buffer, std::size_t length,
                                        std::chrono::milliseconds timeout, int alsoWakeOn) {
    using Kind = ReadResult::Kind;
    if (!valid()) {
        setLastError(InvalidHandle);
        return {Kind::Failed, 0};
    }
    using SteadyClock = std::chrono::steady_clock;
    const bool forever = timeout.count() < 0;
    const auto deadline = SteadyClock::now() + (forever ? SteadyClock::duration::zero() : timeout);
    for (;;) {
        int wait = -1;
        if (!forever) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
            wait = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
        }
        pollfd fds[3] = {{wake_.get(), POLLIN, 0}, {alsoWakeOn, POLLIN, 0}, {fd_.get(), POLLIN, 0}};
        const int r = ::poll(fds, 3, wait);
        if (r < 0) {
            if (errno == EINTR) continue;
            failErrno();
            return {Kind::Failed, 0};
        }
        if (fds[0].revents & POLLIN) {
            drainEventfd(wake_.get());
            return {Kind::Interrupted, 0};
        }
        if (fds[1].revents & POLLIN) return {Kind::Interrupted, 0};
        if (r == 0) return {Kind::TimedOut, 0};
        if (fds[2].revents == 0) continue;

        const auto n = ::read(fd_.get(), buffer, length);
        if (n >= 0) return {Kind::Data, static_cast<std::size_t>(n)};
        if (errno == EINTR) continue;
        if (errno == EAGAIN && !(fds[2].revents & (POLLHUP | POLLERR))) continue;
        if (errno == EAGAIN) errno = EIO;
        failErrno();
        return {Kind::Failed, 0};
    }
}

bool SerialPort::sleep(std::chrono::milliseconds timeout, int alsoWakeOn) {
    if (!wake_) return false;
    pollfd fds[2] = {{wake_.get(), POLLIN, 0}, {alsoWakeOn, POLLIN, 0}};
    int r = 0;
    do {
        r = ::poll(fds, 2, static_cast<int>(timeout.count()));
    } while (r < 0 && errno == EINTR);
    if (r <= 0) return false;
    if (fds[0].revents & POLLIN) drainEventfd(wake_.get());
    return true;
}

void SerialPort::interrupt() {
    if (!wake_) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto r = ::write(wake_.get(), &one, sizeof one);
}

void SerialPort::close() {
    fd_.reset();
    wake_.reset();
    device_.clear();
}

}  // namespace kv::sys
