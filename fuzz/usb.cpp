// What a board may send: answers to the number request while the board is built, then
// status and data transfers of any length and outcome, taken by the real fetch thread from
// a scripted bus. The fetch thread must take every transfer it is handed.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <memory>
#include <thread>

#include "engine/alerts.h"
#include "engine/boards.h"
#include "engine/mainthread.h"
#include "engine/options.h"
#include "scripted_bus.h"
#include "support.h"

namespace {

using namespace kv;
using namespace std::chrono_literals;
using Kind = usb::TransferResult::Kind;

struct Quiet : AlertSink {
    void OnAlert(const std::string&, std::int8_t) override {}
};

void SetUpOnce() {
    static const bool done = [] {
        (void)fuzz::Station();
        // The main thread's queue must outlive the alert thread, which waits on it at exit.
        (void)mainthread::Descriptor();
        static Quiet sink;
        static TThreadAlert alerts(&sink);
        static TOptions options;
        options.Board[0].PrerecordSec = 4;
        ProgramOptions = &options;
        return true;
    }();
    (void)done;
}

TOptions& Options() { return *ProgramOptions; }

// Waits for the fetch thread to ask for the next transfer on an endpoint.
bool TakenBy(test::ScriptedBoard& board, std::uint8_t endpoint, int submissions) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (board.submissions(endpoint) <= submissions) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

test::Bytes Take(FuzzedDataProvider& in, std::size_t max) {
    return in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, max));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SetUpOnce();
    FuzzedDataProvider in(data, size);
    test::ScriptedBus bus;
    auto board = bus.add();
    // The board's own answer to the number request, after what the input makes it say.
    if (in.ConsumeBool()) board->number = in.ConsumeIntegral<std::uint8_t>() % 5;
    board->answerPings = in.ConsumeBool();
    // With fewer slots than its number, a board is refused.
    Options().NumberOfBoards = in.ConsumeIntegralInRange(1, MaxBoards);
    const int reads = in.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < reads; ++i) {
        if (in.ConsumeBool())
            board->queueRead(std::nullopt);
        else
            board->queueRead(Take(in, 100));
    }

    auto recorder = std::make_unique<TRecorderKZ310>(bus);
    const bool live = recorder->Boards[0] && recorder->Boards[0]->HasDevice();
    if (live) {
        // The queue level of a playback run ends it when it reaches zero.
        recorder->Playing = in.ConsumeBool();
        fuzz::Check(TakenBy(*board, usb::EpStatus, 0) && TakenBy(*board, usb::EpData, 0),
                    "the fetch thread reads a live board");
        while (in.remaining_bytes() > 0) {
            const auto what = in.ConsumeIntegral<std::uint8_t>();
            const std::uint8_t endpoint = (what & 1) ? usb::EpData : usb::EpStatus;
            const Kind kind = (what & 0x0E) == 0 ? static_cast<Kind>((what >> 4) % 5)
                                                  : Kind::Completed;
            const int before = board->submissions(endpoint);
            board->queue(endpoint, Take(in, endpoint == usb::EpData ? 2048 : 1024), kind);
            if (!TakenBy(*board, endpoint, before)) {
                // A transfer that ended in failure may leave the endpoint to the re-open.
                if (recorder->DriverRestartRequested) break;
                fuzz::Fail("the fetch thread stopped taking transfers");
            }
        }
    }
    recorder->EndFetchThread();
    recorder->CloseAllRecords();
    recorder.reset();
    return 0;
}
