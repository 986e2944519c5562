#pragma once
// Recording boards without hardware, behind the same bus interface as the real ones. Each
// board keeps to the wire protocol: it answers the number request, takes its programming,
// streams four interleaved channels at the byte rate of its format, reports levels, signal
// and the playback queue, answers pings, and plays back what it is sent. Tests reach each
// board to feed it sound, unplug it, silence it or make it report a wrong number.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/usb.h"
#include "simulator/codec.h"
#include "simulator/speech.h"

namespace kv::sim {

class World;
class SimTransfer;

struct SimulatedBusOptions {
    int boards = 4;
    double speed = 1.0;   // board seconds per second of the platform's monotonic clock
    bool speech = true;   // a channel with nothing fed speaks; else it is silent
};

struct BoardCommand {
    std::uint8_t code = 0, value = 0;
    bool operator==(const BoardCommand&) const = default;
};

/// One simulated board. All members may be called from any thread.
class Board {
public:
    static constexpr std::size_t BufferSize = 65536;        // per endpoint
    static constexpr std::size_t PlaybackQueueSize = 32768;
    static constexpr std::size_t PacketSize = 2048;         // data packets

    Board(World& world, int index, bool speech);
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    int index() const { return index_; }

    // --- what a test does to it
    /// The number the board reports (default: its index; 7 is a board with a bad number).
    void setNumber(int number);
    /// Coded bytes for channel c in the format in force, sent after what is queued.
    void feed(int channel, std::vector<std::uint8_t> coded);
    /// 8 kHz samples for channel c, coded as they are sent.
    void feedPcm(int channel, std::vector<std::int16_t> pcm);
    /// Pulls the board out: running transfers end NoDevice and the bus no longer finds it.
    void unplug();
    void plugIn();
    /// A hung board sends nothing at all, pings answered neither, until it recovers.
    void setSilent(bool silent);

    // --- what a test reads from it
    bool opened() const;
    /// Data bytes produced while nobody read them and the buffer was full, or left unread
    /// when a new host opened the board (a reset empties its buffer).
    std::uint64_t lostBytes() const;
    /// Bytes received for playback, in order.
    std::vector<std::uint8_t> playback() const;
    std::vector<BoardCommand> commands() const;
    int compression() const;  // index into the compression table: 4, 5 or 6
    bool signal(int channel) const;
    std::uint8_t lineOutput() const;  // last 0xF0 value
    std::size_t queueLevel() const;   // playback bytes not yet played
    /// Seconds the board has run while open, in 10 ms steps: what a test waits on after
    /// moving the clock.
    double boardTime() const;

private:
    friend class World;
    friend class SimDevice;
    friend class SimTransfer;
    friend class SimulatedBus;

    struct Segment {
        std::vector<std::uint8_t> coded;  // either coded bytes
        std::vector<std::int16_t> pcm;    // or samples
        std::size_t pos = 0;
    };
    struct Channel {
        std::deque<Segment> fed;
        std::optional<SpeechScript> speech;
        std::unique_ptr<ChannelCodec> codec;
        int startLen = 10;      // units of 7 ms
        bool lowSensitivity = false;
        int stopLen = 10;       // seconds
        bool on = false;        // signal present as last reported
        int loudMs = 0, quietMs = 0;
        int levelMax = 0;       // over the current report window
        int reported = -1;
    };

    // Everything below runs under mutex_.
    bool alive(std::uint64_t generation) const {
        return plugged_ && opened_ && generation == generation_;
    }
    std::uint64_t open();
    void close(std::uint64_t generation);
    void command(std::uint8_t code, std::uint8_t value);
    void setCompression(int compression);
    void tick();
    void chunk();
    void channelChunk(int c, std::size_t bytes, std::vector<std::uint8_t>& coded,
                      std::vector<std::int16_t>& pcm);
    void status(std::vector<std::uint8_t> packet);
    void reportQueue();
    void serve();
    void endAll(usb::TransferResult::Kind kind);
    std::size_t takeData(std::uint8_t* out, std::size_t length);
    std::size_t takeStatus(std::uint8_t* out, std::size_t length);
    bool acceptPlayback(const std::uint8_t* data, std::size_t length);

    World& world_;
    const int index_;
    const bool speech_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;  // for synchronous reads

    int number_;
    bool plugged_ = true, opened_ = false, silent_ = false;
    std::uint64_t generation_ = 0;
    int compression_ = 5;
    std::uint8_t byLevelMask_ = 0x0F;
    std::array<Channel, 4> channels_;

    std::deque<std::uint8_t> data_;
    std::uint64_t lost_ = 0;
    std::deque<std::vector<std::uint8_t>> status_;
    std::size_t statusBytes_ = 0;

    // Board time, advanced by the platform clock times the speed.
    std::chrono::steady_clock::duration lastClock_{};
    std::int64_t pending_ = 0;  // nanoseconds not yet made into chunks
    std::int64_t time_ = 0;     // nanoseconds
    int chunks_ = 0;
    std::optional<std::int64_t> pingDue_;
    std::int64_t lastPing_ = -1'000'000'000'000;

    std::uint8_t lineOutput_ = 38;
    std::size_t queue_ = 0;
    std::uint32_t playRate_ = 0;  // bytes per second while playing; 0 idle
    bool playOut_ = false;        // stop once the queue is empty
    double played_ = 0;
    std::size_t queueReported_ = 0;
    std::vector<std::uint8_t> playback_;
    std::vector<BoardCommand> commands_;

    std::list<SimTransfer*> dataReads_, statusReads_, writes_;
};

/// The simulated bus with its boards. Boards, devices and transfers live on while anything
/// opened from the bus does.
class SimulatedBus final : public usb::Bus {
public:
    explicit SimulatedBus(SimulatedBusOptions options = {});
    ~SimulatedBus() override;

    Board& board(int index);
    int boardCount() const;

    int count(std::uint16_t vendor, std::uint16_t product) override;
    std::vector<std::unique_ptr<usb::Device>> open(std::uint16_t vendor, std::uint16_t product,
                                                   std::size_t max,
                                                   std::vector<std::string>* failures) override;

private:
    std::shared_ptr<World> world_;
};

}  // namespace kv::sim
