#pragma once
// Telemetry through a recording board: the Mixer talks to the first board on the bus with the
// board's own two-byte commands and plays the data on its line output. The board's status
// packets tell how much it still has to play. Data the board does not take at once is kept
// and offered again, and a board that stops answering ends the feed. Main thread only.
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/usb.h"

namespace kv::mixer {

class TKZ310Player {
public:
    /// How long a board may keep silent, status packets included, before it counts as gone.
    static constexpr std::chrono::milliseconds AnswerTimeout{2000};

    /// What the player throws (EIOError, severity 5) when it has no board to play on.
    static constexpr const char* NoBoardsText = "Не найдены USD устройства KZ310";

    /// Opens and claims up to four boards on the bus and sets the first one up for playback.
    /// Throws EIOError NoBoardsText when there is none.
    explicit TKZ310Player(usb::Bus& bus);
    /// Stop, then the boards are released.
    ~TKZ310Player();
    TKZ310Player(const TKZ310Player&) = delete;
    TKZ310Player& operator=(const TKZ310Player&) = delete;

    /// One command to the first board; true unless the board is gone.
    bool SendCommand(std::uint8_t code, std::uint8_t value);
    /// Volume 0 to 255 of the line output; false while another call is running.
    bool SetVolume(int volume);
    /// Queues data to play. Before the first data after a stop the play set-up goes out.
    /// What the board does not take within 100 ms is kept, and goes out first with the next
    /// call or Pump; false only when the board is gone.
    bool Send(const std::uint8_t* data, std::size_t length);
    /// Cuts the line output at once and forgets what was kept.
    void Stop();
    /// Reads the status packets that wait, offers what was kept, and asks the board for a
    /// sign of life now and then. Call it every timer tick.
    void Pump();
    /// Bytes still to play (in the board, and kept here), or -1 once the board has stopped
    /// answering.
    int QueuedCount() const;
    /// The board has not answered for AnswerTimeout, or a write found it gone.
    bool Gone() const;

    bool Started = false;

private:
    bool Offer(std::chrono::milliseconds timeout);
    void ReadStatus();
    void HeardFromBoard();

    std::vector<std::unique_ptr<usb::Device>> Boards;  // all claimed; the first one plays
    usb::Device* Device = nullptr;
    std::vector<std::uint8_t> Kept;  // not yet taken by the board
    int BoardQueue = -1;             // last queue level reported since the stop
    bool DeviceGone = false;
    bool VolumeBusy = false;
    std::chrono::steady_clock::duration LastAnswer{};
    std::chrono::steady_clock::duration LastPing{};
    std::chrono::steady_clock::duration LastPump{};
};

}  // namespace kv::mixer
