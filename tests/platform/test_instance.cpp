// Window classes between processes: the holders are forked children of the test.
#include <poll.h>
#include <signal.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/errors.h"
#include "platform/instance.h"
#include "support/fixture.h"
#include "support/programs.h"

namespace kv::sys {
namespace {

using namespace std::chrono_literals;

constexpr const char* MainWindow = "TFormKZ310Recorder";

// A child that claims a class and then either serves it from its "main thread" or stops
// answering, as a hung program does. It reports on a pipe: 'C' claimed (or 'F'), 'A' for each
// activation it received.
class Holder {
public:
    // Ending: its main thread ends while another thread lives on with every descriptor, as
    // a program killed while a thread of it waits in the kernel for a drive that hangs.
    enum class Mode { Serve, Hang, Ending };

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
        if (mode == Mode::Ending && claimed == 'C') {
            std::thread([] {
                for (;;) ::pause();
            }).detach();
            ::syscall(SYS_exit, 0);  // this thread alone, without unwinding the test's stack
            std::abort();
        }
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

TEST_F(Instance, AHolderThatIsEndingNeitherCountsNorKeepsItsClass) {
    Holder holder(MainWindow, Holder::Mode::Ending);
    ASSERT_EQ(holder.next(), 'C');
    const auto state = [&] {
        std::ifstream status("/proc/" + std::to_string(holder.pid()) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.starts_with("State:")) return line;
        return line;
    };
    ASSERT_TRUE(test::WaitUntil([&] { return state().find('Z') != std::string::npos; }, 10s));
    EXPECT_EQ(findWindow(MainWindow), 0);
    WindowClass mine;
    ASSERT_TRUE(mine.claim(MainWindow)) << "a program started while the old one ends takes over";
    EXPECT_EQ(findWindow(MainWindow), ::getpid());
    WindowClass another;
    EXPECT_FALSE(another.claim(MainWindow));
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

// A connection that says nothing, as a careless or hostile caller makes it.
UniqueFd silentConnection(const std::filesystem::path& home, const std::string& name) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Through a descriptor of the folder: the station's own path may be too long for a socket.
    const UniqueFd folder(::open((home / ".classes").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = "/proc/self/fd/" + std::to_string(folder.get()) + "/" + name;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return {};
    return fd;
}

// True once the holder has closed the connection.
bool closedByHolder(int fd) {
    char byte = 0;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

// Polls a holder as its main loop would, collecting what it hears, until done() or the time
// is up.
template <typename Done>
bool serveUntil(WindowClass& window, std::vector<WindowClass::Request>& heard, Done done,
                std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        pollfd p{window.descriptor(), POLLIN, 0};
        if (::poll(&p, 1, 100) == 1)
            for (const auto r : window.poll()) heard.push_back(r);
    }
    return true;
}

TEST_F(Instance, ASilentConnectionIsClosedAndTheWaitingOnesAreBounded) {
    WindowClass window;
    ASSERT_TRUE(window.claim(MainWindow));
    std::vector<UniqueFd> flood;
    for (std::size_t i = 0; i < WindowClass::MaxWaiting + 10; ++i) {
        flood.push_back(silentConnection(home_, MainWindow));
        ASSERT_TRUE(flood.back().valid()) << i;
    }
    window.poll();
    EXPECT_LE(window.waiting(), WindowClass::MaxWaiting);
    EXPECT_TRUE(closedByHolder(flood.front().get())) << "the oldest gave way";

    // Nobody writes again: the holder wakes by itself and closes what stayed silent, and a
    // real request is still heard.
    const auto start = std::chrono::steady_clock::now();
    std::vector<WindowClass::Request> heard;
    ASSERT_TRUE(serveUntil(window, heard, [&] { return window.waiting() == 0; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, WindowClass::IdleLimit - 100ms);
    EXPECT_TRUE(closedByHolder(flood.back().get()));
    EXPECT_TRUE(heard.empty());
    EXPECT_TRUE(activateWindow(MainWindow));
    ASSERT_TRUE(serveUntil(window, heard, [&] { return !heard.empty(); }));
    EXPECT_EQ(heard, std::vector{WindowClass::Request::Activate});
}

TEST_F(Instance, AHolderOutOfDescriptorsDoesNotSpinAndListensAgainLater) {
    WindowClass window;
    ASSERT_TRUE(window.claim(MainWindow));
    const UniqueFd caller = silentConnection(home_, MainWindow);
    ASSERT_TRUE(caller.valid());
    ASSERT_TRUE(activateWindow(MainWindow));

    // Fill the descriptor table so that accepting fails.
    rlimit old{};
    ::getrlimit(RLIMIT_NOFILE, &old);
    rlimit low = old;
    low.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<UniqueFd> filler;
    for (;;) {
        UniqueFd fd(::dup(0));
        if (!fd) break;
        filler.push_back(std::move(fd));
    }
    EXPECT_TRUE(window.poll().empty());
    pollfd p{window.descriptor(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "still readable: the main loop would wake at once, for ever";

    filler.clear();
    ::setrlimit(RLIMIT_NOFILE, &old);
    std::vector<WindowClass::Request> heard;
    ASSERT_TRUE(serveUntil(window, heard, [&] { return !heard.empty(); }));
    EXPECT_EQ(heard, std::vector{WindowClass::Request::Activate});
}

// Another account of this machine neither reaches a station's classes nor takes them first.
TEST_F(Instance, AnotherAccountCanNeitherReachNorSquatAClass) {
    if (::geteuid() != 0) GTEST_SKIP() << "running as another account needs root";
    WindowClass mine;
    ASSERT_TRUE(mine.claim(MainWindow));
    // The station folder itself is open to others here, as a careless set-up leaves it.
    std::filesystem::permissions(home_, std::filesystem::perms::owner_all |
                                            std::filesystem::perms::group_read |
                                            std::filesystem::perms::group_exec |
                                            std::filesystem::perms::others_read |
                                            std::filesystem::perms::others_exec);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        std::string report;
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0)
            _exit(2);
        report += findWindow(MainWindow) == 0 ? '-' : 'F';
        report += activateWindow(MainWindow) ? 'A' : '-';
        report += pingWindow(MainWindow, 200ms) ? 'P' : '-';
        report += silentConnection(home_, MainWindow).valid() ? 'C' : '-';
        WindowClass squat;
        report += squat.claim("TFormKZ310SplashScr") ? 'S' : '-';
        [[maybe_unused]] auto n = ::write(fds[1], report.data(), report.size());
        _exit(0);
    }
    ::close(fds[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    char report[8] = {};
    [[maybe_unused]] auto n = ::read(fds[0], report, sizeof report - 1);
    ::close(fds[0]);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_STREQ(report, "-----") << "F found, A activated, P pinged, C connected, S squatted";
    EXPECT_EQ(mine.poll(), std::vector<WindowClass::Request>{});
    WindowClass splash;
    EXPECT_TRUE(splash.claim("TFormKZ310SplashScr"));
}

}  // namespace
}  // namespace kv::sys
