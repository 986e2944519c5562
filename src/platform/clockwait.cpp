#include "platform/clockwait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/clock.h"
#include "platform/errors.h"

namespace kv::sys {
namespace {

using namespace std::chrono_literals;
using Duration = std::chrono::steady_clock::duration;

// The real time to sleep is the rest of the span at the pace the clock has kept so far; the
// first look comes early because that pace is not known yet, and no look is long because a
// clock moved by hand may change its pace at any time.
constexpr Duration FirstLook = 20ms;
constexpr Duration ShortestLook = 1ms;
constexpr Duration LongestLook = 1s;

Duration nextLook(Duration left, Duration passed, Duration realPassed) {
    Duration look = FirstLook;
    if (passed.count() > 0 && realPassed.count() > 0) {
        const double pace = static_cast<double>(passed.count()) / static_cast<double>(realPassed.count());
        look = Duration(static_cast<Duration::rep>(static_cast<double>(left.count()) / pace));
    }
    return std::clamp(look, ShortestLook, LongestLook);
}

}  // namespace

int waitReadable(std::span<const int> descriptors, Duration span) {
    Clock& clock = sys::clock();
    const auto start = clock.monotonic();
    const auto realStart = std::chrono::steady_clock::now();
    std::vector<pollfd> polls;
    for (const int fd : descriptors) polls.push_back({fd, POLLIN, 0});
    for (;;) {
        const auto passed = clock.monotonic() - start;
        if (passed >= span) return -1;
        const auto look = nextLook(span - passed, passed, std::chrono::steady_clock::now() - realStart);
        const int ready = ::poll(polls.data(), polls.size(),
                                 static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(look).count()));
        if (ready < 0 && errno != EINTR) {
            failErrno();
            return -1;
        }
        for (std::size_t i = 0; ready > 0 && i < polls.size(); ++i) {
            if (polls[i].revents != 0) return static_cast<int>(i);
        }
    }
}

void sleepFor(Duration span) {
    waitReadable({}, span);
}

}  // namespace kv::sys
