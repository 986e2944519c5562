#include "engine/fetch.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <thread>
#include <vector>

#include "engine/alerts.h"
#include "engine/boards.h"
#include "engine/strings.h"
#include "foundation/exceptions.h"
#include "foundation/record.h"
#include "platform/clock.h"

using namespace std::chrono_literals;

namespace kv {

namespace {

constexpr std::size_t StatusReadSize = 1024;
constexpr std::size_t DataReadSize = 2048;
constexpr std::size_t DataBufferSize = 8192;
constexpr int GroupSize = ChannelsPerBoard;  // one byte of each channel
constexpr int PacketBytes = 2048;            // a channel's data go out in packets of this much
constexpr auto PassWait = 20ms;
constexpr std::int64_t PingAfter = std::chrono::nanoseconds(3s).count();
constexpr std::int64_t RestartAfter = std::chrono::nanoseconds(5s).count();
constexpr std::int64_t PingEvery = std::chrono::nanoseconds(1s).count();

// Sizes below which a status packet of a type says nothing.
std::size_t statusLength(std::uint8_t type) {
    switch (type) {
        case StatusPacket::QueueLevel: return 4;
        case StatusPacket::Signals: return 1 + ChannelsPerBoard;
        case StatusPacket::PingAnswer: return 1;
        default: return 2;  // the levels
    }
}

struct Slot {
    std::array<std::uint8_t, StatusReadSize> status{};
    // An incomplete group of the last transfer waits at the head; the next read goes after it.
    std::array<std::uint8_t, DataBufferSize> data{};
    std::size_t carry = 0;
    // Declared after the buffers, so destroyed (cancelled and waited for) before them.
    std::unique_ptr<usb::Transfer> statusTransfer;
    std::unique_ptr<usb::Transfer> dataTransfer;
    bool statusQueued = false;
    bool dataQueued = false;
};

class FetchLoop {
public:
    FetchLoop(TThreadKZ310Fetch& thread, TRecorderKZ310& recorder)
        : thread_(thread), recorder_(recorder) {}

    void Run() {
        try {
            SetUp();
            for (int b = 0; b < recorder_.BoardCount; ++b) {
                TBoardKZ310* bd = board(b);
                if (!bd || !bd->EarlySignals) continue;
                ApplySignals(b, bd->EarlySignals->data());
                bd->EarlySignals.reset();
            }
            while (!thread_.Terminated() && Pass()) {
            }
        } catch (...) {
            // Whatever went wrong, the boards are re-opened; the lock was left on the way out.
            PostAlert(LoadStr(EStr::FetchError), SevError);
            recorder_.DriverRestartRequested = 1;
            thread_.Terminate();
        }
    }

private:
    static std::int64_t monotonicNow() {
        const auto t = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           sys::clock().monotonic())
                           .count();
        return std::max<std::int64_t>(t, 1);  // zero means "never"
    }

    TBoardKZ310* board(int slot) const { return recorder_.Boards[slot].get(); }

    void SetUp() {
        std::lock_guard lock(UsbLock);
        for (int b = 0; b < recorder_.BoardCount; ++b) {
            TBoardKZ310* bd = board(b);
            if (!bd || !bd->HasDevice()) continue;  // a dummy board has nothing to wait for
            auto& slot = slots_[b];
            slot.statusTransfer = bd->UsbDevice()->makeTransfer(usb::EpStatus);
            slot.dataTransfer = bd->UsbDevice()->makeTransfer(usb::EpData);
            SubmitStatus(slot);
            SubmitData(slot);
        }
    }

    bool SubmitStatus(Slot& slot) {
        if (!slot.statusTransfer) return true;
        slot.statusQueued = slot.statusTransfer->submit(slot.status.data(), StatusReadSize);
        return slot.statusQueued;
    }

    bool SubmitData(Slot& slot) {
        if (!slot.dataTransfer) return true;
        slot.dataQueued = slot.dataTransfer->submit(slot.data.data() + slot.carry, DataReadSize);
        return slot.dataQueued;
    }

    /// Submits again what could not be submitted; false when that failed again.
    bool RetrySubmissions() {
        bool ok = true;
        for (int b = 0; b < recorder_.BoardCount; ++b) {
            auto& slot = slots_[b];
            const bool status = slot.statusTransfer && !slot.statusQueued;
            const bool data = slot.dataTransfer && !slot.dataQueued;
            if (!status && !data) continue;
            std::lock_guard lock(UsbLock);
            if (status && !SubmitStatus(slot)) ok = false;
            if (data && !SubmitData(slot)) ok = false;
        }
        return ok;
    }

    /// One pass; false when the thread ends itself.
    bool Pass() {
        // A failing submission waits the pass's time like a time-out, so that a board in
        // trouble never spins the thread.
        bool wait = !RetrySubmissions();

        const int count = 2 * recorder_.BoardCount;
        std::array<pollfd, 2 * MaxBoards> FetchEvents{};
        for (int i = 0; i < count; ++i) {
            const auto& slot = slots_[i / 2];
            const auto& transfer = i % 2 ? slot.dataTransfer : slot.statusTransfer;
            FetchEvents[i] = {transfer ? transfer->eventDescriptor() : -1, POLLIN, 0};
        }
        const int fired = ::poll(FetchEvents.data(), static_cast<nfds_t>(count),
                                 static_cast<int>(PassWait.count()));
        const std::int64_t now = monotonicNow();
        if (CheckSilence(now)) return false;
        if (fired <= 0) {
            std::this_thread::sleep_for(PassWait);
            return true;
        }

        for (int i = 0; i < count; ++i) {
            if (FetchEvents[i].revents == 0) continue;
            if (!Reap(i / 2, i % 2 == 1, now)) wait = true;
        }
        if (wait) std::this_thread::sleep_for(PassWait);
        return true;
    }

    /// Takes a finished transfer, uses what it brought and submits it again. False when it
    /// failed or could not be submitted again.
    bool Reap(int b, bool isData, std::int64_t now) {
        auto& slot = slots_[b];
        auto& transfer = isData ? slot.dataTransfer : slot.statusTransfer;
        const auto result = transfer->reap(0ms);
        if (!result) return false;  // readable, yet nothing finished: do not spin on it
        (isData ? slot.dataQueued : slot.statusQueued) = false;
        // Only a completed transfer brought anything, and only its reaped length counts.
        const bool ok = result->ok();
        if (ok) {
            const std::size_t n = std::min(result->length, isData ? DataReadSize : StatusReadSize);
            if (isData) {
                OnData(b, n);
            } else {
                OnStatus(b, n, now);
            }
        }
        std::lock_guard lock(UsbLock);
        const bool again = isData ? SubmitData(slot) : SubmitStatus(slot);
        return ok && again;
    }

    /// True when a board stayed silent so long that the driver must be re-opened.
    bool CheckSilence(std::int64_t now) {
        for (int b = 0; b < recorder_.BoardCount; ++b) {
            TBoardKZ310* bd = board(b);
            if (!bd) continue;
            const std::int64_t last = bd->LastStatusTime;
            if (last == 0) continue;  // never answered a ping: not supervised yet
            const std::int64_t silence = now - last;
            if (silence > RestartAfter) {
                const auto seconds = silence / std::chrono::nanoseconds(1s).count();
                PostAlert("Перезапуск устройств записи после  " + std::to_string(seconds) +
                              " секунд молчания",
                          SevError);
                recorder_.DriverRestartRequested = 1;
                thread_.Terminate();
                for (auto& other : recorder_.Boards) {
                    if (!other) continue;
                    other->LastPingTime = now;
                    other->LastStatusTime = now;
                }
                return true;
            }
            if (silence > PingAfter && now - bd->LastPingTime > PingEvery) {
                bd->LastPingTime = now;
                bd->Ping();
            }
        }
        return false;
    }

    void OnData(int b, std::size_t n) {
        TBoardKZ310* bd = board(b);
        auto& slot = slots_[b];
        const std::size_t total = slot.carry + n;
        const int k = static_cast<int>(total / GroupSize);
        const std::uint8_t* in = slot.data.data();
        int& pos = PrerecordWritePos[b];
        if (bd) {
            for (int l = 0; l < ChannelsPerBoard; ++l) {
                TChannelKZ310& ch = *bd->Channels[l];
                auto& ring = PrerecordRing[b][l];
                // The group holds channels 3, 2, 1, 0 in that order.
                std::uint8_t* out = ch.Buffer.data() + ch.BufferCount;
                int at = pos;
                for (int g = 0; g < k; ++g) {
                    const std::uint8_t value = in[g * GroupSize + (GroupSize - 1 - l)];
                    out[g] = value;
                    ring[static_cast<std::size_t>(at)] = value;
                    if (++at == PrerecordBytes) at = 0;
                }
                ch.BufferCount += k;
                if (ch.BufferCount >= PacketBytes) {
                    if (ch.Recording) {
                        ch.SplitAndWrite(MakeDataPacket(ch.Buffer.data(),
                                                        static_cast<std::size_t>(ch.BufferCount)));
                    }
                    ch.BufferCount = 0;
                }
            }
        }
        pos = (pos + k) % PrerecordBytes;
        PrerecordFilled[b] = std::min(PrerecordFilled[b] + k, PrerecordBytes);
        // Keep the bytes of a group that is not complete yet for the next transfer.
        slot.carry = total % GroupSize;
        std::memmove(slot.data.data(), in + static_cast<std::size_t>(k) * GroupSize, slot.carry);
    }

    void OnStatus(int b, std::size_t n, std::int64_t now) {
        TBoardKZ310* bd = board(b);
        const std::uint8_t* p = slots_[b].status.data();
        if (!bd || n == 0 || n < statusLength(p[0])) return;
        switch (p[0]) {
            case StatusPacket::QueueLevel:
                recorder_.QueueLevel = p[2] * 256 + p[3];
                if (recorder_.Playing) {
                    if (recorder_.QueueLevel > 0) recorder_.QueueHeld = true;
                    if (recorder_.QueueLevel == 0) recorder_.PlaybackDone = true;
                }
                break;
            case StatusPacket::Level0:
            case StatusPacket::Level0 + 1:
            case StatusPacket::Level0 + 2:
            case StatusPacket::Level0 + 3: bd->Channels[p[0] - StatusPacket::Level0]->SetLevel(p[1]); break;
            case StatusPacket::Signals: ApplySignals(b, p + 1); break;
            case StatusPacket::PingAnswer:
                bd->LastStatusTime = now;
                bd->LastPingTime = now;
                bd->Ping();
                break;
            default: break;
        }
    }

    /// Starts and ends records on the edges of the board's four detector states.
    void ApplySignals(int b, const std::uint8_t* states) {
        TBoardKZ310& bd = *board(b);
        for (int l = 0; l < ChannelsPerBoard; ++l) {
            TChannelKZ310& ch = *bd.Channels[l];
            const bool signal = states[l] != 0;
            if (!ch.Recording && signal) {
                RisingEdge(b, ch);
            } else if (ch.Recording && !signal) {
                FallingEdge(ch);
            }
        }
    }

    void RisingEdge(int b, TChannelKZ310& ch) {
        // The header keeps the moment the edge was handled, though the record begins with
        // the sound from before it.
        ch.StartRecord(ch.NextHeader(Now()));
        ch.SetRecording(true);
        const std::int32_t seconds = ProgramOptions ? ProgramOptions->Board[b].PrerecordSec : 0;
        const std::int64_t wanted = std::int64_t{std::max(seconds, 0)} * ch.BytesPerSecond();
        // Only what was captured: the rest of the ring holds no sound.
        const int p = static_cast<int>(
            std::min<std::int64_t>({wanted, PrerecordBytes, PrerecordFilled[b]}));
        if (p > 0) {
            auto packet = std::make_unique<TIOPacket>(PacketType::Data, static_cast<std::uint32_t>(p));
            const auto& ring = PrerecordRing[b][ch.ChannelIndex];
            const int from = (PrerecordWritePos[b] - p + PrerecordBytes) % PrerecordBytes;
            const int first = std::min(p, PrerecordBytes - from);
            std::memcpy(packet->Data, ring.data() + from, static_cast<std::size_t>(first));
            std::memcpy(packet->Data + first, ring.data(), static_cast<std::size_t>(p - first));
            ch.SplitAndWrite(std::move(packet));
        }
        ch.BufferCount = 0;  // those bytes are in the ring's copy
    }

    void FallingEdge(TChannelKZ310& ch) {
        if (ch.BufferCount > 0) {
            ch.SplitAndWrite(MakeDataPacket(ch.Buffer.data(), static_cast<std::size_t>(ch.BufferCount)));
            ch.BufferCount = 0;
        }
        ch.SetRecording(false);
        // Only this close cuts the detector's silent tail.
        ch.SplitAndWrite(MakeClosePacket(true));
        ch.AfterChange();
    }

    TThreadKZ310Fetch& thread_;
    TRecorderKZ310& recorder_;
    std::array<Slot, MaxBoards> slots_{};
};

}  // namespace

TThreadKZ310Fetch::TThreadKZ310Fetch(TRecorderKZ310* recorder)
    : TThread("KZ310 fetch", ThreadPriority::TimeCritical), Recorder(recorder) {
    Start();
}

TThreadKZ310Fetch::~TThreadKZ310Fetch() {
    // Never go while the thread runs: it uses the board set through this object.
    Terminate();
    WaitFor();
}

void TThreadKZ310Fetch::Execute() {
    // About 37 KB of buffers: on the heap, not the thread's stack.
    auto loop = std::make_unique<FetchLoop>(*this, *Recorder);
    loop->Run();
}

}  // namespace kv
