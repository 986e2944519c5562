#include "mixer/core/boardplayer.h"

#include <algorithm>
#include <thread>

#include "foundation/exceptions.h"
#include "platform/clock.h"

namespace kv::mixer {

using namespace std::chrono_literals;

namespace {

// The board's two-byte commands the Mixer uses, {code, value} on the command endpoint.
constexpr std::uint8_t CmdOutput = 0xF0;
constexpr std::uint8_t OutputReset = 0;
constexpr std::uint8_t OutputSetup = 46;
constexpr std::uint8_t OutputPlay = 36;  // the line output plays what it is sent
constexpr std::uint8_t OutputIdle = 38;
constexpr std::uint8_t CmdFormat = 0x01;
constexpr std::uint8_t ModeMuLaw = 0x05;  // the board's mode code of compression 5
constexpr std::uint8_t CmdStartDetector = 0x00;
constexpr std::uint8_t CmdPlaybackGain = 0x09;
constexpr std::uint8_t CmdStopPlayback = 0xA0;
constexpr std::uint8_t CmdPlayFormat5 = 0xA1;
constexpr std::uint8_t CmdPing = 0xA4;
constexpr std::uint8_t StatusQueueLevel = 0x11;  // bytes 2, 3: playback queue, big-endian

constexpr auto CommandTimeout = 1000ms;
constexpr auto DataTimeout = 100ms;
// A kept piece is offered again on every tick without holding up the window.
constexpr auto RetryTimeout = 1ms;
constexpr auto StatusTimeout = 1ms;
constexpr auto PingEvery = 500ms;
// Data go out in pieces of one bulk packet: one the board does not take is not taken at all,
// so nothing is lost when a write times out.
constexpr std::size_t Piece = 512;
constexpr int StatusReadsPerPump = 64;

std::chrono::steady_clock::duration Now() { return sys::clock().monotonic(); }

}  // namespace

TKZ310Player::TKZ310Player(usb::Bus& bus) {
    Boards = bus.open(usb::BoardVendor, usb::BoardProduct, 4, nullptr);
    if (Boards.empty()) throw EIOError(NoBoardsText, SevCritical);
    Device = Boards.front().get();
    LastAnswer = LastPing = Now();
    for (auto [code, value] : {std::pair{CmdOutput, OutputReset}, {CmdOutput, OutputSetup},
                               {CmdFormat, ModeMuLaw}, {CmdStartDetector, std::uint8_t{0x0D}}})
        SendCommand(code, value);
    Stop();
}

TKZ310Player::~TKZ310Player() {
    if (!Device) return;
    Stop();
    Device = nullptr;
    Boards.clear();
}

bool TKZ310Player::SendCommand(std::uint8_t code, std::uint8_t value) {
    const std::uint8_t command[2] = {code, value};
    if (Device->bulkWrite(usb::EpCommand, command, sizeof command, CommandTimeout) == 2) return true;
    // A board that does not take a command within a second is gone.
    DeviceGone = true;
    return false;
}

bool TKZ310Player::SetVolume(int volume) {
    if (VolumeBusy) return false;
    VolumeBusy = true;
    const bool sent = SendCommand(CmdPlaybackGain, static_cast<std::uint8_t>(volume));
    std::this_thread::sleep_for(10ms);
    VolumeBusy = false;
    return sent;
}

bool TKZ310Player::Send(const std::uint8_t* data, std::size_t length) {
    if (!Started) {
        Started = true;
        SendCommand(CmdPlayFormat5, 0);
        SendCommand(CmdOutput, OutputPlay);
    }
    Kept.insert(Kept.end(), data, data + length);
    Offer(DataTimeout);
    return !Gone();
}

bool TKZ310Player::Offer(std::chrono::milliseconds timeout) {
    std::size_t sent = 0;
    while (sent < Kept.size()) {
        const std::size_t n = std::min(Piece, Kept.size() - sent);
        if (Device->bulkWrite(usb::EpPlayback, Kept.data() + sent, n, timeout) != static_cast<int>(n))
            break;
        sent += n;
        // Until the board reports again, what it took counts as queued.
        BoardQueue = std::max(BoardQueue, 0) + static_cast<int>(n);
        timeout = RetryTimeout;
    }
    Kept.erase(Kept.begin(), Kept.begin() + static_cast<std::ptrdiff_t>(sent));
    return Kept.empty();
}

void TKZ310Player::Stop() {
    SendCommand(CmdStopPlayback, 0);
    SendCommand(CmdOutput, OutputIdle);
    Started = false;
    Kept.clear();
    BoardQueue = 0;  // the board has just dropped what it held
    LastAnswer = Now();
}

void TKZ310Player::HeardFromBoard() { LastAnswer = Now(); }

void TKZ310Player::ReadStatus() {
    std::uint8_t packet[64];
    for (int i = 0; i < StatusReadsPerPump; ++i) {
        const int n = Device->bulkRead(usb::EpStatus, packet, sizeof packet, StatusTimeout);
        if (n <= 0) break;
        HeardFromBoard();
        if (packet[0] == StatusQueueLevel && n >= 4) BoardQueue = packet[2] * 256 + packet[3];
    }
}

void TKZ310Player::Pump() {
    const auto now = Now();
    // Nobody listened while the engine was idle; silence then says nothing about the board.
    if (now - LastPump > PingEvery) LastAnswer = now;
    LastPump = now;
    ReadStatus();
    if (now - LastPing >= PingEvery) {
        LastPing = now;
        SendCommand(CmdPing, 0);
    }
    if (!Kept.empty()) Offer(RetryTimeout);
}

int TKZ310Player::QueuedCount() const {
    if (Gone() || BoardQueue < 0) return -1;
    return BoardQueue + static_cast<int>(Kept.size());
}

bool TKZ310Player::Gone() const { return DeviceGone || Now() - LastAnswer > AnswerTimeout; }

}  // namespace kv::mixer
