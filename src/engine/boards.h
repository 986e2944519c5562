#pragma once
// The board set: up to four USB recording boards of four channels each, found and numbered
// on the bus, programmed from the settings, read by the fetch thread, and rebuilt when they
// fall silent.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/options.h"
#include "engine/sources.h"
#include "platform/usb.h"

namespace kv {

class TRecorderKZ310;
class TBoardKZ310;
class TThreadKZ310Fetch;

/// The one re-entrant lock around all traffic on the bus.
extern std::recursive_mutex UsbLock;

/// Commands on the command endpoint: {code, value}.
namespace Command {
constexpr std::uint8_t StartDetector = 0x00;  // c << 6 | StartLen | 0x20 with a start level
constexpr std::uint8_t Format = 0x01;         // the compression's board mode
constexpr std::uint8_t StartByLevelMask = 0x02;
constexpr std::uint8_t TelemetrySpeed = 0x03;
constexpr std::uint8_t Gain0 = 0x05;  // 0x05..0x08, channels 0..3
constexpr std::uint8_t PlaybackGain = 0x09;
constexpr std::uint8_t AgcMask = 0x0B;
constexpr std::uint8_t RestartChannel = 0x0D;
constexpr std::uint8_t StopDelay = 0x0F;  // c << 6 | StopLen
constexpr std::uint8_t ReportNumber = 0x10;
constexpr std::uint8_t StopPlayback = 0xA0;  // 0 at once, 1 after the queue played
constexpr std::uint8_t PlayFormat5 = 0xA1;
constexpr std::uint8_t PlayFormat4 = 0xA2;
constexpr std::uint8_t PlayFormat236 = 0xA3;
constexpr std::uint8_t Ping = 0xA4;
constexpr std::uint8_t Output = 0xF0;  // values below
constexpr std::uint8_t Volume = 0xFB;
}  // namespace Command

/// Values of Command::Output: what the line output carries.
namespace LineOutput {
// The first two commands of every programming run.
constexpr std::uint8_t Reset = 0;
constexpr std::uint8_t Setup = 46;
constexpr std::uint8_t Channel = 0x20;  // | c: the line output carries channel c
constexpr std::uint8_t Off = 37;
constexpr std::uint8_t PlayVoice = 36;
constexpr std::uint8_t PlayTelemetry = 47;
constexpr std::uint8_t Idle = 38;
}  // namespace LineOutput

/// First bytes of the status packets.
namespace StatusPacket {
constexpr std::uint8_t Number = 0x10;      // byte 1: the board's number
constexpr std::uint8_t QueueLevel = 0x11;  // bytes 2, 3: playback queue, big-endian
constexpr std::uint8_t Level0 = 0x80;      // 0x80..0x83: byte 1 the level of channel 0..3
constexpr std::uint8_t Signals = 0x84;     // bytes 1..4: signal on channel 0..3
constexpr std::uint8_t PingAnswer = 0xA4;
}  // namespace StatusPacket

/// The board's mode code for a compression.
std::uint8_t BoardModeCode(unsigned compression);

class TChannelKZ310 : public TSourceBase {
public:
    TChannelKZ310(TBoardKZ310* board, int channel);
    ~TChannelKZ310() override;
    /// Post the channel's state to the display, after and before a board is programmed.
    bool AfterChange();
    bool BeforeChange();
    /// Sets every writer's tail trim from StartByLevel and the stop delay.
    void UpdateTailTrim();
    /// The same for a stop delay the board runs with but the settings do not hold yet.
    void UpdateTailTrim(int stopLenSeconds);
    /// Coded bytes per second of the board's format.
    std::uint32_t BytesPerSecond() const;

    TBoardKZ310* Board;
    const int ChannelIndex;
    // The fetch thread's assembly buffer: a packet goes out once it holds 2048 bytes, and one
    // transfer adds at most 512, so it never fills.
    std::array<std::uint8_t, 4096> Buffer{};
    int BufferCount = 0;
};

class TBoardKZ310 {
public:
    /// A real board (device not null) or a dummy board for an empty slot. Throws EIOError.
    TBoardKZ310(TRecorderKZ310* recorder, std::unique_ptr<usb::Device> device, int model,
                int slot);
    ~TBoardKZ310();
    TBoardKZ310(const TBoardKZ310&) = delete;
    TBoardKZ310& operator=(const TBoardKZ310&) = delete;

    void Program();
    bool SendCommand(std::uint8_t code, std::uint8_t value);
    /// The bare command write; the caller holds UsbLock.
    bool WriteCommand(std::uint8_t code, std::uint8_t value);
    void Ping() { SendCommand(Command::Ping, 0); }
    void StopChannels();
    bool SetVolume(int volume);
    bool HasDevice() const { return Device != nullptr; }
    usb::Device* UsbDevice() const { return Device.get(); }

    std::array<std::unique_ptr<TChannelKZ310>, ChannelsPerBoard> Channels;
    TRecorderKZ310* Recorder;
    int Number = 0;
    std::uint8_t Compression = 5;
    int Model = -1;
    // Times of the last answer to a ping and of the last ping sent, in nanoseconds of the
    // monotonic clock; zero until the board first answered.
    std::atomic<std::int64_t> LastStatusTime{0};
    std::atomic<std::int64_t> LastPingTime{0};
    // The detector states the board reported while it was asked for its number. A board
    // reports a state only when it changes, so the fetch thread starts from these.
    std::optional<std::array<std::uint8_t, ChannelsPerBoard>> EarlySignals;

private:
    void AskNumber();
    void Fail(const char* message);
    void CloseUsbDevice();
    void CreateChannels();
    std::unique_ptr<usb::Device> Device;
};

class TRecorderKZ310 {
public:
    /// Finds, opens and numbers the boards on the bus, fills empty slots with dummy boards and
    /// starts the fetch thread. Throws EIOError. The bus must outlive the board set.
    explicit TRecorderKZ310(usb::Bus& bus);
    /// Ends the fetch thread, flushes and closes every open record (without tail trim), lets
    /// the writers finish, and only then closes the devices.
    ~TRecorderKZ310();
    TRecorderKZ310(const TRecorderKZ310&) = delete;
    TRecorderKZ310& operator=(const TRecorderKZ310&) = delete;

    void ProgramBoards();
    void SetDirectControl(int source);
    void ClearDirectControl();
    void StopPlaybackOutput();
    void Stop();
    /// Queues one block of record data to board 0; size, or -1. The data must stay valid
    /// until the playback thread reaped the transfer.
    int WritePcm(const std::uint8_t* data, std::size_t size, bool telemetry, int compression);
    /// Mode 0 cuts the output at once, mode 1 lets the board play out what it holds; waits
    /// for the board to report its queue empty (at most 2 s, or 5 s playing out).
    void EndPlayback(int mode);
    /// A board that never reports its queue empty is given up on after this.
    static constexpr std::chrono::milliseconds PlayOutLimit{5000};
    // The same play-out in steps, for a caller that must not wait holding a lock: ask for
    // it, watch PlayedOut, then switch the output off.
    void StartPlayOut();
    bool PlayedOut() const { return !Playing || RanDry(); }
    /// The board reported its queue empty after it had held sound of this run. An empty
    /// queue reported before the run's first block reached the board says nothing of it.
    bool RanDry() const { return PlaybackDone && QueueHeld; }
    void FinishPlayOut();
    /// Rebuilds the board set after the boards fell silent. A fetch thread still there is
    /// ended first. Throws EIOError when the playback transfer cannot be made.
    void ReopenDriver();
    /// Ends every open record where it stands (shutdown and re-open): the buffered bytes go
    /// out as a last data packet, the record closes without tail trim, and the writers are
    /// drained. The fetch thread must have ended.
    void CloseAllRecords();
    /// Terminates the fetch thread, waits for it and deletes it.
    void EndFetchThread();

    usb::Bus& Bus;
    std::unique_ptr<TThreadKZ310Fetch> FetchThread;
    int BoardCount = 1;
    std::atomic<bool> PlaybackDone{false};
    std::array<std::unique_ptr<TBoardKZ310>, MaxBoards> Boards;
    std::atomic<int> QueueLevel{0};
    std::atomic<bool> Playing{false};
    /// Set by the fetch thread when the board reports sound in its queue while playing;
    /// cleared by the first block of every run.
    std::atomic<bool> QueueHeld{false};
    std::atomic<int> DriverRestartRequested{0};
    std::unique_ptr<usb::Transfer> PlaybackContext;

private:
    /// The boards present on the bus, opened or not.
    int CountBoardDevices() { return Bus.count(usb::BoardVendor, usb::BoardProduct); }
    /// Opens up to four devices, reporting each one that could not be opened.
    std::vector<std::unique_ptr<usb::Device>> OpenBoardDevices();
    /// Real boards for the devices, then dummy boards for the empty slots.
    void CreateBoards(std::vector<std::unique_ptr<usb::Device>> devices, bool fromReopen);
    /// False when board 0 has a device but its playback transfer cannot be made.
    bool SetUpPlayback();
    void DestroyBoards();
    std::atomic<bool> ReopenBusy{false};
    std::atomic<bool> VolumeBusy{false};
    friend class TBoardKZ310;
};

extern std::atomic<TRecorderKZ310*> RecorderKZ310;

/// Pre-record rings: the most recent coded data of every channel. The four rings of a board
/// advance together; PrerecordFilled counts how much of them was really captured (an
/// unfilled ring holds no sound). Written by the fetch thread only.
constexpr int PrerecordBytes = 32000;
extern std::array<std::array<std::array<std::uint8_t, PrerecordBytes>, ChannelsPerBoard>, MaxBoards>
    PrerecordRing;
extern std::array<int, MaxBoards> PrerecordWritePos;
extern std::array<int, MaxBoards> PrerecordFilled;

}  // namespace kv
