// One simulated board: its programming, its four channels and what it sends on each
// endpoint. Board time moves in 10 ms chunks; each chunk codes one slice of every channel,
// runs the detectors and the playback queue, and the transfers waiting are then served.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/record.h"
#include "platform/clock.h"
#include "simulator/world.h"

namespace kv::sim {

using usb::TransferResult;

namespace {

constexpr std::int64_t Chunk = 10'000'000;  // nanoseconds of board time per step
constexpr double ChunkSeconds = 0.010;
constexpr std::size_t ChunkSamples = 80;    // at 8 kHz
constexpr int ReportEvery = 10;             // chunks between level and queue reports
constexpr std::int64_t PingPace = 500'000'000;       // between ping answers, at least
constexpr std::int64_t MostBehind = 60'000'000'000;  // board time made up at once

// Commands, by code.
enum Code : std::uint8_t {
    CmdStartDetector = 0,
    CmdFormat = 1,
    CmdStartByLevel = 2,
    CmdStopDelay = 15,
    CmdNumber = 0x10,
    CmdPlayStop = 0xA0,
    CmdPlayFormat5 = 0xA1,
    CmdPlayFormat4 = 0xA2,
    CmdPlayFormat2 = 0xA3,
    CmdPing = 0xA4,
    CmdOutput = 0xF0,
};

// Status packets, by byte 0.
enum Status : std::uint8_t {
    StNumber = 0x10,
    StQueue = 0x11,
    StLevel0 = 0x80,
    StSignal = 0x84,
    StPing = 0xA4,
};

// Level 0 (silence) to 7 (full scale), in 6 dB steps from about -48 dB.
int levelOf(const std::vector<std::int16_t>& pcm) {
    if (pcm.empty()) return 0;
    double sum = 0;
    for (auto s : pcm) sum += static_cast<double>(s) * s;
    const double rms = std::sqrt(sum / static_cast<double>(pcm.size()));
    if (rms < 1) return 0;
    const double db = 20 * std::log10(rms / 32768.0);
    return std::clamp(static_cast<int>((db + 48) / 6) + 1, 0, 7);
}

std::uint32_t bytesPerSecond(int compression) {
    return CompressionTable[static_cast<std::size_t>(compression)].BytesPerSecond;
}

}  // namespace

Board::Board(World& world, int index, bool speech)
    : world_(world), index_(index), speech_(speech), number_(index) {
    for (int c = 0; c < 4; ++c) {
        if (speech_) channels_[static_cast<std::size_t>(c)].speech.emplace(index, c);
    }
    setCompression(5);
}

Board::~Board() = default;

// ---- test side

void Board::setNumber(int number) {
    std::lock_guard lock(mutex_);
    number_ = number;
}

void Board::feed(int channel, std::vector<std::uint8_t> coded) {
    std::lock_guard lock(mutex_);
    channels_.at(static_cast<std::size_t>(channel)).fed.push_back({std::move(coded), {}, 0});
}

void Board::feedPcm(int channel, std::vector<std::int16_t> pcm) {
    std::lock_guard lock(mutex_);
    channels_.at(static_cast<std::size_t>(channel)).fed.push_back({{}, std::move(pcm), 0});
}

void Board::unplug() {
    std::lock_guard lock(mutex_);
    plugged_ = false;
    opened_ = false;
    ++generation_;
    endAll(TransferResult::Kind::NoDevice);
    changed_.notify_all();
}

void Board::plugIn() {
    std::lock_guard lock(mutex_);
    plugged_ = true;
}

void Board::setSilent(bool silent) {
    std::lock_guard lock(mutex_);
    silent_ = silent;
    lastClock_ = sys::clock().monotonic();  // a recovered board does not make up lost time
    pending_ = 0;
}

bool Board::opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

std::uint64_t Board::lostBytes() const {
    std::lock_guard lock(mutex_);
    return lost_;
}

std::vector<std::uint8_t> Board::playback() const {
    std::lock_guard lock(mutex_);
    return playback_;
}

std::vector<BoardCommand> Board::commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

int Board::compression() const {
    std::lock_guard lock(mutex_);
    return compression_;
}

bool Board::signal(int channel) const {
    std::lock_guard lock(mutex_);
    return channels_.at(static_cast<std::size_t>(channel)).on;
}

std::uint8_t Board::lineOutput() const {
    std::lock_guard lock(mutex_);
    return lineOutput_;
}

std::size_t Board::queueLevel() const {
    std::lock_guard lock(mutex_);
    return queue_;
}

double Board::boardTime() const {
    std::lock_guard lock(mutex_);
    return static_cast<double>(time_) * 1e-9;
}

// ---- device side, under mutex_

std::uint64_t Board::open() {
    opened_ = true;
    ++generation_;
    lost_ += data_.size();  // what the last host did not read is gone with the reset
    data_.clear();
    status_.clear();
    statusBytes_ = 0;
    lastClock_ = sys::clock().monotonic();
    pending_ = 0;
    pingDue_ = time_;  // the board greets its new host with a ping of its own
    // A new host knows nothing of the detectors: each signal is reported afresh.
    for (auto& ch : channels_) {
        ch.on = false;
        ch.loudMs = ch.quietMs = 0;
        ch.reported = -1;
    }
    return generation_;
}

void Board::close(std::uint64_t generation) {
    if (generation != generation_ || !opened_) return;
    opened_ = false;
    ++generation_;
    endAll(TransferResult::Kind::NoDevice);
    changed_.notify_all();
}

void Board::endAll(TransferResult::Kind kind) {
    for (auto* q : {&dataReads_, &statusReads_, &writes_}) {
        for (auto* t : *q) t->finish(kind, 0);
        q->clear();
    }
}

void Board::setCompression(int compression) {
    compression_ = compression;
    for (auto& ch : channels_) ch.codec = std::make_unique<ChannelCodec>(compression);
}

void Board::command(std::uint8_t code, std::uint8_t value) {
    commands_.push_back({code, value});
    const auto c = static_cast<std::size_t>(value >> 6);
    switch (code) {
    case CmdNumber: status({StNumber, static_cast<std::uint8_t>(number_)}); break;
    case CmdPing:
        if (!pingDue_) pingDue_ = std::max(time_, lastPing_ + PingPace);
        break;
    case CmdFormat:
        // This model codes in three formats; other mode codes leave the format as it is.
        if (value == 0) setCompression(4);
        if (value == 5) setCompression(5);
        if (value == 2) setCompression(6);
        break;
    case CmdStartDetector:
        channels_[c].startLen = value & 0x1F;
        channels_[c].lowSensitivity = (value & 0x20) != 0;
        break;
    case CmdStopDelay: channels_[c].stopLen = value & 0x3F; break;
    case CmdStartByLevel:
        // The last step of a programming run: the host learns every detector's state anew.
        byLevelMask_ = value & 0x0F;
        for (std::size_t k = 0; k < 4; ++k) {
            if (!(byLevelMask_ & (1u << k))) channels_[k].on = true;
        }
        status({StSignal, channels_[0].on, channels_[1].on, channels_[2].on, channels_[3].on});
        break;
    case CmdOutput: lineOutput_ = value; break;
    case CmdPlayFormat5: playRate_ = bytesPerSecond(5); break;
    case CmdPlayFormat4: playRate_ = bytesPerSecond(4); break;
    case CmdPlayFormat2: playRate_ = bytesPerSecond(6); break;
    case CmdPlayStop:
        if (value == 0) {
            queue_ = 0;
            playRate_ = 0;
            reportQueue();
        } else {
            playOut_ = true;
        }
        break;
    default: break;  // gains, volume, telemetry speed: nothing a simulated line shows
    }
}

void Board::status(std::vector<std::uint8_t> packet) {
    if (silent_ || !opened_) return;
    if (statusBytes_ + packet.size() > BufferSize) return;  // nobody reads: the board drops it
    statusBytes_ += packet.size();
    status_.push_back(std::move(packet));
}

void Board::reportQueue() {
    const auto level = static_cast<std::uint16_t>(std::min<std::size_t>(queue_, 0xFFFF));
    status({StQueue, 0, static_cast<std::uint8_t>(level >> 8), static_cast<std::uint8_t>(level)});
    queueReported_ = queue_;
}

void Board::tick() {
    std::lock_guard lock(mutex_);
    const auto now = sys::clock().monotonic();
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - lastClock_);
    lastClock_ = now;
    if (!plugged_ || !opened_ || silent_) return;
    pending_ += std::llround(static_cast<double>(std::max<std::int64_t>(elapsed.count(), 0)) *
                            world_.speed());
    if (pending_ > MostBehind) {
        // Far behind (a test jumped the clock): what the board made meanwhile is lost.
        const std::int64_t skipped = pending_ - MostBehind;
        lost_ += static_cast<std::uint64_t>(static_cast<double>(skipped) * 1e-9 * 4 *
                                            bytesPerSecond(compression_));
        time_ += skipped;
        pending_ = MostBehind;
    }
    while (pending_ >= Chunk) {
        pending_ -= Chunk;
        time_ += Chunk;
        chunk();
    }
    serve();
    changed_.notify_all();
}

void Board::chunk() {
    const int bits = channels_[0].codec->bitsPerSample();
    const std::size_t bytes = ChunkSamples * static_cast<std::size_t>(bits) / 8;
    std::array<std::vector<std::uint8_t>, 4> coded;
    bool changed = false;
    for (int c = 0; c < 4; ++c) {
        auto& ch = channels_[static_cast<std::size_t>(c)];
        std::vector<std::int16_t> pcm;
        channelChunk(c, bytes, coded[static_cast<std::size_t>(c)], pcm);
        const int level = levelOf(pcm);
        ch.levelMax = std::max(ch.levelMax, level);

        bool on = ch.on;
        if (!(byLevelMask_ & (1u << c))) {
            on = true;  // no detector: the channel always has signal
        } else if (level >= (ch.lowSensitivity ? 3 : 1)) {
            ch.quietMs = 0;
            ch.loudMs += 10;
            if (ch.loudMs >= std::max(ch.startLen, 1) * 7) on = true;
        } else {
            ch.loudMs = 0;
            if (on) {
                ch.quietMs += 10;
                if (ch.quietMs >= ch.stopLen * 1000) on = false;
            }
        }
        changed = changed || on != ch.on;
        ch.on = on;
    }

    // Channel c's byte sits at offset 3 - c of every group.
    for (std::size_t i = 0; i < bytes; ++i) {
        if (data_.size() + 4 > BufferSize) {
            lost_ += 4;
            continue;
        }
        for (int c = 3; c >= 0; --c) data_.push_back(coded[static_cast<std::size_t>(c)][i]);
    }

    if (changed) {
        status({StSignal, channels_[0].on, channels_[1].on, channels_[2].on, channels_[3].on});
    }
    if (++chunks_ % ReportEvery == 0) {
        for (int c = 0; c < 4; ++c) {
            auto& ch = channels_[static_cast<std::size_t>(c)];
            if (ch.levelMax != ch.reported) {
                status({static_cast<std::uint8_t>(StLevel0 + c),
                        static_cast<std::uint8_t>(ch.levelMax)});
                ch.reported = ch.levelMax;
            }
            ch.levelMax = 0;
        }
    }
    if (pingDue_ && time_ >= *pingDue_) {
        status({StPing, 0});
        lastPing_ = time_;
        pingDue_.reset();
    }

    // Playback drains at the rate of its format.
    if (playRate_ && queue_ > 0) {
        played_ += playRate_ * ChunkSeconds;
        const auto n = std::min(queue_, static_cast<std::size_t>(played_));
        played_ -= static_cast<double>(n);
        queue_ -= n;
        if (queue_ == 0 || chunks_ % ReportEvery == 0) reportQueue();
    }
    if (queue_ == 0 && queueReported_ != 0) reportQueue();
    if (queue_ == 0 && playOut_) {
        playOut_ = false;
        playRate_ = 0;
    }
}

void Board::channelChunk(int c, std::size_t bytes, std::vector<std::uint8_t>& coded,
                         std::vector<std::int16_t>& pcm) {
    auto& ch = channels_[static_cast<std::size_t>(c)];
    auto& codec = *ch.codec;
    const auto perByte = static_cast<std::size_t>(codec.samplesPerByte());
    while (coded.size() < bytes) {
        const std::size_t need = bytes - coded.size();
        if (ch.fed.empty()) {
            std::vector<std::int16_t> samples;
            if (ch.speech) {
                ch.speech->take(need * perByte, samples);
            } else {
                samples.assign(need * perByte, 0);
            }
            codec.encode(samples.data(), samples.size(), coded);
            pcm.insert(pcm.end(), samples.begin(), samples.end());
            continue;
        }
        auto& seg = ch.fed.front();
        if (!seg.coded.empty()) {
            const std::size_t n = std::min(need, seg.coded.size() - seg.pos);
            coded.insert(coded.end(), seg.coded.begin() + static_cast<long>(seg.pos),
                         seg.coded.begin() + static_cast<long>(seg.pos + n));
            codec.decode(seg.coded.data() + seg.pos, n, pcm);  // only to measure it
            seg.pos += n;
            if (seg.pos >= seg.coded.size()) ch.fed.pop_front();
        } else {
            std::size_t n = std::min(need * perByte, seg.pcm.size() - seg.pos);
            std::vector<std::int16_t> samples(seg.pcm.begin() + static_cast<long>(seg.pos),
                                              seg.pcm.begin() + static_cast<long>(seg.pos + n));
            seg.pos += n;
            samples.resize((n + perByte - 1) / perByte * perByte, 0);  // whole bytes
            codec.encode(samples.data(), samples.size(), coded);
            pcm.insert(pcm.end(), samples.begin(), samples.end());
            if (seg.pos >= seg.pcm.size()) ch.fed.pop_front();
        }
    }
}

std::size_t Board::takeData(std::uint8_t* out, std::size_t length) {
    const std::size_t want = std::min(length, PacketSize);
    if (data_.size() < want || want == 0) return 0;
    std::copy_n(data_.begin(), want, out);
    data_.erase(data_.begin(), data_.begin() + static_cast<long>(want));
    return want;
}

std::size_t Board::takeStatus(std::uint8_t* out, std::size_t length) {
    if (status_.empty() || length == 0) return 0;
    const auto& p = status_.front();
    const std::size_t n = std::min(length, p.size());
    std::memcpy(out, p.data(), n);
    statusBytes_ -= p.size();
    status_.pop_front();
    return n;
}

bool Board::acceptPlayback(const std::uint8_t* data, std::size_t length) {
    if (queue_ + length > PlaybackQueueSize) return false;
    playback_.insert(playback_.end(), data, data + length);
    queue_ += length;
    return true;
}

void Board::serve() {
    while (!statusReads_.empty() && !status_.empty()) {
        auto* t = statusReads_.front();
        statusReads_.pop_front();
        t->finish(TransferResult::Kind::Completed, takeStatus(t->buffer(), t->length()));
    }
    while (!dataReads_.empty()) {
        auto* t = dataReads_.front();
        const std::size_t n = takeData(t->buffer(), t->length());
        if (n == 0) break;
        dataReads_.pop_front();
        t->finish(TransferResult::Kind::Completed, n);
    }
    while (!writes_.empty()) {
        auto* t = writes_.front();
        if (!acceptPlayback(t->buffer(), t->length())) break;
        writes_.pop_front();
        t->finish(TransferResult::Kind::Completed, t->length());
    }
}

}  // namespace kv::sim
