// The serial port on a pseudo-terminal: the test holds the master end, the port opens the
// slave through machine.toml's [ports].
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/errors.h"
#include "platform/serial.h"
#include "support/fixture.h"

namespace kv {
namespace {

using namespace std::chrono_literals;
using Kind = sys::SerialPort::ReadResult::Kind;

class SerialTest : public test::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        char name[256] = {};
        ASSERT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        writeMachine(std::string("[ports]\nCOM1 = \"") + name + "\"\n");
    }
    void TearDown() override {
        ::close(slave_);
        ::close(master_);
        StationTest::TearDown();
    }
    void send(const std::string& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    int master_ = -1, slave_ = -1;
};

TEST_F(SerialTest, TheLineIsRawAt2400AndKeepsOnlyWhatCameAfterTheDiscard) {
    send("\x03stale");  // as if the device had talked before we listened
    auto port = sys::SerialPort::open("com1");
    ASSERT_TRUE(port) << sys::lastErrorText();
    ASSERT_TRUE(port.configure());

    termios t{};
    ASSERT_EQ(::tcgetattr(slave_, &t), 0);
    EXPECT_EQ(::cfgetispeed(&t), B2400);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS | HUPCL), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);

    std::this_thread::sleep_for(20ms);  // the pty passes the bytes on asynchronously
    ASSERT_TRUE(port.discardInput());
    // Bytes that a cooked line would have changed or swallowed: CR, ^C, ^S, ^D and 0xFF.
    const std::string raw("\r\x03\x13\x04\xff\x17", 6);
    send(raw);
    std::string got;
    while (got.size() < raw.size()) {
        std::uint8_t buffer[16];
        const auto r = port.read(buffer, sizeof buffer, 2000ms);
        ASSERT_EQ(r.kind, Kind::Data);
        got.append(reinterpret_cast<char*>(buffer), r.length);
    }
    EXPECT_EQ(got, raw);
}

TEST_F(SerialTest, AReadEndsOnItsTimeOutOrWhenWokenAndAWakeIsUsedOnce) {
    auto port = sys::SerialPort::open("COM1");
    ASSERT_TRUE(port && port.configure());
    std::uint8_t byte = 0;
    EXPECT_EQ(port.read(&byte, 1, 30ms).kind, Kind::TimedOut);

    // Woken from another thread while waiting without limit.
    std::thread waker([&] {
        std::this_thread::sleep_for(50ms);
        port.interrupt();
    });
    EXPECT_EQ(port.read(&byte, 1, -1ms).kind,
              Kind::Interrupted);
    waker.join();

    // Woken by the caller's own descriptor (a stop event), which the read leaves set.
    const int stop = ::eventfd(1, EFD_CLOEXEC);
    EXPECT_EQ(port.read(&byte, 1, -1ms, stop).kind, Kind::Interrupted);
    EXPECT_TRUE(port.sleep(1000ms, stop));
    ::close(stop);

    // The interrupt was used up: the next read gets its byte.
    send("\x0e");
    const auto r = port.read(&byte, 1, 2000ms);
    ASSERT_EQ(r.kind, Kind::Data);
    EXPECT_EQ(r.length, 1u);
    EXPECT_EQ(byte, 0x0e);
}

// Linux raises DTR and RTS on open. A pseudo-terminal has no modem lines to look at; a real
// port named in KV7000_TEST_SERIAL_PORT (nothing else may be using it) shows them lowered.
TEST_F(SerialTest, DtrAndRtsAreLoweredWhereTheLineHasThem) {
    auto port = sys::SerialPort::open("COM1");
    ASSERT_TRUE(port);
    EXPECT_TRUE(port.configure()) << "a line without modem lines is no failure";
    port.close();

    const char* real = std::getenv("KV7000_TEST_SERIAL_PORT");
    if (!real || !*real) GTEST_SKIP() << "no real serial port named in KV7000_TEST_SERIAL_PORT";
    writeMachine(std::string("[ports]\nCOM2 = \"") + real + "\"\n");
    auto line = sys::SerialPort::open("COM2");
    ASSERT_TRUE(line) << sys::lastErrorText();
    ASSERT_TRUE(line.configure()) << sys::lastErrorText();
    const int fd = ::open(real, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int bits = 0;
    const int r = ::ioctl(fd, TIOCMGET, &bits);
    ::close(fd);
    ASSERT_EQ(r, 0) << real << " has no modem lines";
    EXPECT_EQ(bits & (TIOCM_DTR | TIOCM_RTS), 0);
}

TEST_F(SerialTest, APortThatIsNotThereCannotBeOpened) {
    struct Case {
        const char* name;
        std::string machine;
    };
    for (const Case& c : {Case{"device missing", "[ports]\nCOM2 = \"/nonexistent/ttyX\"\n"},
                          Case{"no such name", ""}}) {
        SCOPED_TRACE(c.name);
        writeMachine(c.machine);
        auto port = sys::SerialPort::open(c.machine.empty() ? "COM9" : "COM2");
        EXPECT_FALSE(port);
        EXPECT_EQ(sys::lastError(), static_cast<std::uint32_t>(sys::FileNotFound));
        EXPECT_FALSE(port.configure());
    }
}

}  // namespace
}  // namespace kv
