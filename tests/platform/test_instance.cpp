// Window classes between processes: the holders are forked children of the test.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "platform/errors.h"
#include "platform/instance.h"
#include "support/fixture.h"

namespace kv::sys {
namespace {

using namespace std::chrono_literals;

constexpr const char* MainWindow = "TFormKZ310Recorder";

// A child that claims a class and then either serves it from its "main thread" or stops
// answering, as a hung program does. It reports on a pipe: 'C' claimed (or 'F'), 'A' for each
// activation it received.
class Holder {
public:
    enum class Mode { Serve, Hang };

    Holder(const std::string& name, Mode mode) {
        int fds[2];
        if (::pipe(fds) != 0) std::abort();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            run(name, mode, fds[1]);
        }
        ::close(fds[1]);
        report_ = fds[0];
    }
    ~Holder() { kill(); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    pid_t pid() const { return pid_; }
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
        ::close(report_);
    }
    // The next byte the child reports, 0 when none comes within the time.
    char next(std::chrono::milliseconds timeout = 5s) const {
        pollfd p{report_, POLLIN, 0};
        char byte = 0;
        if (::poll(&p, 1, static_cast<int>(timeout.count())) == 1 && ::read(report_, &byte, 1) == 1)
            return byte;
        return 0;
    }

private:
    [[noreturn]] static void run(const std::string& name, Mode mode, int report) {
        WindowClass window;
        const char claimed = window.claim(name) ? 'C' : 'F';
        [[maybe_unused]] auto n = ::write(report, &claimed, 1);
        if (mode == Mode::Hang || claimed != 'C') {
            for (;;) ::pause();
        }
        for (;;) {
            pollfd p{window.descriptor(), POLLIN, 0};
            ::poll(&p, 1, -1);
            for (const auto request : window.poll()) {
                if (request == WindowClass::Request::Activate) n = ::write(report, "A", 1);
            }
        }
    }

    pid_t pid_ = 0;
    int report_ = -1;
};

class Instance : public test::StationTest {};

TEST_F(Instance, OneHolderPerStationAndTheOthersFindIt) {
    WindowClass first;
    ASSERT_TRUE(first.claim(MainWindow));
    EXPECT_EQ(findWindow(MainWindow), ::getpid());
    EXPECT_EQ(findWindow("TFormKZ310SplashScr"), 0);

    WindowClass second;
    EXPECT_FALSE(second.claim(MainWindow));
    EXPECT_EQ(lastError(), AlreadyExists);

    Holder other(MainWindow, Holder::Mode::Serve);
    EXPECT_EQ(other.next(), 'F');
    EXPECT_EQ(findWindow(MainWindow), ::getpid());
    other.kill();  // a forked child shares the parent's descriptors, the class among them

    first.release();
    EXPECT_EQ(findWindow(MainWindow), 0);
    EXPECT_TRUE(second.claim(MainWindow));
}

TEST_F(Instance, StationsInOtherFoldersDoNotSeeEachOther) {
    Holder holder(MainWindow, Holder::Mode::Serve);
    ASSERT_EQ(holder.next(), 'C');
    EXPECT_EQ(findWindow(MainWindow), holder.pid());

    const auto other = home_ / "other station";
    std::filesystem::create_directories(other);
    ::setenv("KV7000_HOME", other.c_str(), 1);
    EXPECT_EQ(findWindow(MainWindow), 0);
    EXPECT_FALSE(activateWindow(MainWindow));
    WindowClass mine;
    EXPECT_TRUE(mine.claim(MainWindow));
    mine.release();

    // The same folder reached by another spelling is the same station.
    ::setenv("KV7000_HOME", (other / ".." / ".").c_str(), 1);
    EXPECT_EQ(findWindow(MainWindow), holder.pid());
}

TEST_F(Instance, AKilledHolderLeavesNothingBehind) {
    Holder holder(MainWindow, Holder::Mode::Hang);
    ASSERT_EQ(holder.next(), 'C');
    WindowClass mine;
    EXPECT_FALSE(mine.claim(MainWindow));
    holder.kill();
    EXPECT_EQ(findWindow(MainWindow), 0);
    EXPECT_TRUE(mine.claim(MainWindow));
}

TEST_F(Instance, OnlyAHolderThatPollsAnswersThePing) {
    Holder serving(MainWindow, Holder::Mode::Serve);
    ASSERT_EQ(serving.next(), 'C');
    EXPECT_TRUE(pingWindow(MainWindow, 5s));
    EXPECT_TRUE(activateWindow(MainWindow));
    EXPECT_EQ(serving.next(), 'A');
    serving.kill();
    EXPECT_FALSE(pingWindow(MainWindow, 100ms));

    // A hung holder is still found, by its process id, but does not answer.
    Holder hung(MainWindow, Holder::Mode::Hang);
    ASSERT_EQ(hung.next(), 'C');
    EXPECT_EQ(findWindow(MainWindow), hung.pid());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(pingWindow(MainWindow, 200ms));
    EXPECT_EQ(lastError(), Timeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    EXPECT_TRUE(activateWindow(MainWindow));  // queued for when it wakes up
}

TEST_F(Instance, RequestsQueueUntilTheHolderPolls) {
    WindowClass window;
    ASSERT_TRUE(window.claim(MainWindow));
    EXPECT_TRUE(window.poll().empty());
    ASSERT_TRUE(activateWindow(MainWindow));
    ASSERT_TRUE(activateWindow(MainWindow));
    EXPECT_EQ(findWindow(MainWindow), ::getpid());  // a look without a request

    pollfd p{window.descriptor(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 1000), 1);
    const auto requests = window.poll();
    EXPECT_EQ(requests, std::vector(2, WindowClass::Request::Activate));
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "nothing left to read";
}

}  // namespace
}  // namespace kv::sys
