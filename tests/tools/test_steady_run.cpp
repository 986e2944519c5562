// The real Recorder left to record sixteen channels: its memory, open descriptors and
// threads stay flat while records start, end, complete and are copied. The second half of
// the run may hold no more than the first half did, give or take what comes and goes (a
// cleanup thread, a copy in progress, the allocator's slack).
//
// ./test watches it for half a minute; `scripts/prove steady` for thirty minutes.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/fixture.h"
#include "support/longform.h"
#include "support/programs.h"
#include "support/run.h"
#include "tools/speaking_station.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Sample {
    long rssKb = 0;
    long threads = 0;
    long descriptors = 0;
};

std::optional<Sample> Measure(pid_t pid) {
    const fs::path proc = "/proc/" + std::to_string(pid);
    std::ifstream status(proc / "status");
    if (!status) return std::nullopt;
    Sample s;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) s.rssKb = std::stol(line.substr(6));
        if (line.rfind("Threads:", 0) == 0) s.threads = std::stol(line.substr(8));
    }
    std::error_code ec;
    for (auto it = fs::directory_iterator(proc / "fd", ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        ++s.descriptors;
    }
    return s;
}

Sample Highest(std::vector<Sample>::const_iterator from, std::vector<Sample>::const_iterator to) {
    Sample m;
    for (auto it = from; it != to; ++it) {
        m.rssKb = std::max(m.rssKb, it->rssKb);
        m.threads = std::max(m.threads, it->threads);
        m.descriptors = std::max(m.descriptors, it->descriptors);
    }
    return m;
}

using SteadyRun = test::ProgramTest;

TEST_F(SteadyRun, MemoryDescriptorsAndThreadsStayFlat) {
    const std::string recorder = std::string(KV_BIN_DIR) + "/Recorder";
    if (!fs::exists(recorder)) GTEST_SKIP() << "no Recorder built";
    test::LaySpeakingStation(home_);
    const auto length = test::LongForm() ? std::chrono::seconds(30 * 60) : std::chrono::seconds(30);
    const auto every = test::LongForm() ? 10s : 1s;

    test::Child running(test::StartProgram(recorder, home_));
    ASSERT_GT(running.pid(), 0);
    std::this_thread::sleep_for(3s);  // past the start-up
    // Each removable drive's copy worker is made with its first copy: measure from then on.
    ASSERT_TRUE(test::WaitUntil([&] {
        return !test::RecordFiles(home_ / "drives" / "e").empty() &&
               !test::RecordFiles(home_ / "drives" / "f").empty();
    }, 60s)) << "no copies on the removable drives";
    std::vector<Sample> samples;
    const auto end = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < end) {
        const auto s = Measure(running.pid());
        ASSERT_TRUE(s.has_value()) << "the Recorder ended";
        samples.push_back(*s);
        std::this_thread::sleep_for(every);
    }
    ASSERT_EQ(::kill(running.pid(), SIGTERM), 0);
    EXPECT_EQ(running.wait(60s), 0);

    const auto half = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
    const auto first = Highest(samples.begin(), half), second = Highest(half, samples.end());
    // Records open at once and the copies to both removable drives, each through a worker of
    // its own, move the count by a few from moment to moment; a leak grows with every record.
    EXPECT_LE(second.descriptors, first.descriptors + 4);
    EXPECT_LE(second.threads, first.threads + 2);
#if !defined(__SANITIZE_ADDRESS__)  // its quarantine holds freed memory back on purpose
    EXPECT_LE(second.rssKb, first.rssKb + std::max(8 * 1024L, first.rssKb / 10));
#endif
    std::fprintf(stderr,
                 "[ steady   ] %zu samples; highest in the first and second half: %ld / %ld kB, "
                 "%ld / %ld threads, %ld / %ld descriptors\n",
                 samples.size(), first.rssKb, second.rssKb, first.threads, second.threads,
                 first.descriptors, second.descriptors);
}

}  // namespace
}  // namespace kv
