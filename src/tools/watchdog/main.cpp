// WatchDog: ends and starts again a Recorder whose main window has stopped answering. The
// Recorder starts it with its window handle (its process id in lower-case hexadecimal); it
// has no window and no settings, and ends by itself when the Recorder ends.
//
// Exit code 0 when the watched Recorder ended (or gave up its window); -1 for a bad command
// line, a handle that is not this station's Recorder window, and after a restart.
#include <signal.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/clockwait.h"
#include "platform/instance.h"
#include "platform/process.h"
#include "platform/station.h"

namespace {

using namespace std::chrono_literals;
using kv::sys::ProcessHandle;

constexpr const char* RecorderClass = "TFormKZ310Recorder";
constexpr const char* RecorderProgram = "Recorder";

constexpr auto CheckWhileAnswering = 60s;
constexpr auto CheckWhileHung = 6s;
// A window whose main thread has not taken a message for this long counts as hung.
constexpr auto AnswerWithin = 5s;
constexpr int HungChecksTolerated = 10;
constexpr auto RestartDelay = 10s;
constexpr int Failed = -1;

// The command line as one text, the way the Recorder's single argument arrives.
std::string commandLine(int argc, char** argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) text += (i > 1 ? " " : "") + std::string(argv[i]);
    return text;
}

// Leading blanks are skipped; the hexadecimal digits that follow are the handle (0 when there
// are none). Nullopt for a line of blanks only.
std::optional<pid_t> parseHandle(const std::string& text) {
    std::size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos) return std::nullopt;
    unsigned long long value = 0;
    for (; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i) {
        const int ch = std::tolower(static_cast<unsigned char>(text[i]));
        value = value * 16 + static_cast<unsigned>(std::isdigit(ch) ? ch - '0' : ch - 'a' + 10);
        if (value > 0x7fffffffULL) return 0;  // no process has such an id
    }
    return static_cast<pid_t>(value);
}

// The main window is there while the watched process holds the Recorder's class.
bool windowThere(const ProcessHandle& recorder) {
    return kv::sys::findWindow(RecorderClass) == recorder.pid();
}

enum class Check { Answered, Hung, Gone };

// One hang test. Gone when the process ended or gave up its window meanwhile.
Check check(const ProcessHandle& recorder) {
    kv::sys::PendingPing ping(RecorderClass);
    if (!ping.sent()) return Check::Gone;
    const std::array<int, 2> waitFor{recorder.descriptor(), ping.descriptor()};
    switch (kv::sys::waitReadable(waitFor, AnswerWithin)) {
        case 0: return Check::Gone;
        case 1: return ping.answered() ? Check::Answered : Check::Gone;  // closed: gave it up
        default: return Check::Hung;
    }
}

int watch(const ProcessHandle& recorder) {
    int count = 0;
    while (windowThere(recorder)) {
        const auto checked = kv::sys::clock().monotonic();
        const Check result = check(recorder);
        if (result == Check::Gone) break;
        count = result == Check::Hung ? count + 1 : 0;
        if (count > HungChecksTolerated) {
            recorder.signal(SIGKILL);
            kv::sys::sleepFor(RestartDelay);
            // From this program's own folder, never through the current folder or PATH.
            kv::sys::startProgram(RecorderProgram);
            return Failed;
        }
        const auto interval = result == Check::Hung ? CheckWhileHung : CheckWhileAnswering;
        const auto left = interval - (kv::sys::clock().monotonic() - checked);
        const std::array<int, 1> waitFor{recorder.descriptor()};
        if (kv::sys::waitReadable(waitFor, left) == 0) break;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A simulated station may run this program's minutes in seconds.
    std::unique_ptr<kv::sys::ScaledClock> fast;
    const double speed = kv::sys::Machine::current().simulation().watchdogSpeed;
    if (speed > 1) {
        fast = std::make_unique<kv::sys::ScaledClock>(kv::sys::clock(), speed);
        kv::sys::setClock(fast.get());
    }

    const auto handle = parseHandle(commandLine(argc, argv));
    if (!handle || *handle <= 0) return Failed;
    // Only this station's Recorder: the holder of its main window class, running the Recorder
    // beside this program, and held from now on so that a reused id is never hit.
    if (kv::sys::findWindow(RecorderClass) != *handle) return Failed;
    ProcessHandle recorder =
        ProcessHandle::open(*handle, kv::sys::programFile(RecorderProgram));
    if (!recorder.valid() || !windowThere(recorder)) return Failed;
    const int code = watch(recorder);
    kv::sys::setClock(nullptr);
    return code;
}
