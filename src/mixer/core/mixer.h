#pragma once
// The Mixer's engine: the loaded records grouped into channels (one per machine, channel and
// signal type) on one time axis, a selection and a play position on it, and the timer step
// that mixes the enabled voice channels to the sound card, feeds a telemetry channel to a
// board, jumps the gaps between records and loops or stops at the end. Main thread only;
// the window shows a channel's strip from the fields of TMixerChannel and sets them back.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mixer/core/boardplayer.h"
#include "mixer/core/constants.h"
#include "mixer/core/mixerui.h"
#include "mixer/core/strings.h"
#include "mixer/core/pcmfile.h"
#include "mixer/core/timegrid.h"
#include "mixer/core/waveplayback.h"

namespace kv::usb {
class Bus;
}

namespace kv::mixer {

class TMixerChannel {
public:
    /// player: where a telemetry channel's gain goes as the board's volume (may be null).
    explicit TMixerChannel(TKZ310Player* player);

    /// Appends a file; the first one decides the channel's kind, caption and gain range.
    void AddPCMFile(std::unique_ptr<TPCMFile> file);
    /// Earliest start of its files (0 when none); latest end.
    TDateTime FirstStart() const;
    TDateTime LastEnd() const;
    void SetPosition(TDateTime t);
    /// Adds this channel's next block, gain applied, to the sums; nothing when disabled.
    /// Moves the meter on.
    void MixInto(TMixBlock& mix);
    /// The next count telemetry bytes of its files (zero where none covers them).
    void ReadTelemetry(std::uint8_t* buffer, std::size_t count);

    bool IsTelemetry() const { return Info && Info->DataType == 1; }
    /// Sets the gain in decibels, kept within [GainMin, GainMaxOfChannel]. A telemetry
    /// channel sends the board volume 10^(gain x 0.1) x 255.
    void SetGain(int decibels);
    int Gain() const { return Gain_; }
    int GainMaxOfChannel() const { return IsTelemetry() ? 0 : GainMax; }
    /// 10^(gain x 0.1): +10 dB multiplies the amplitude by 10.
    double GainFactor() const;

    std::vector<std::unique_ptr<TPCMFile>> Files;
    int PeakIndex = 0;
    std::array<int, 4> Peaks{};
    /// The strip: the channel's number as the record holds it, a blank and its name; the
    /// enable box (a telemetry channel's cannot be changed);
    /// the meter's level from 0 (the peak of the block mixed three blocks ago, the one the
    /// listener hears now), on both sides.
    std::string Caption;
    bool Enabled = true;
    double Meter = 0;
    /// The first file's information: signal type, machine and channel.
    const TFileInfo* Info = nullptr;

private:
    TKZ310Player* BoardPlayer;  // the mixer's board player, for the telemetry volume
    int Gain_ = 0;
};

/// Where the engine plays. A test gives its own sound device and bus.
struct TMixerOutputs {
    std::string SoundDevice = "default";
    usb::Bus* Bus = nullptr;  // none: telemetry cannot be played
    /// The board belongs to the Recorder while it runs; null asks the station.
    const bool* RecorderRunning = nullptr;
};

class TMixer {
public:
    /// Opens the sound card and, unless the Recorder runs, the board; tells the operator
    /// about each one it runs without.
    TMixer(TMixerUi& ui, const TMixerOutputs& outputs = {});
    /// Stops the outputs and deletes every temporary file.
    ~TMixer();
    TMixer(const TMixer&) = delete;
    TMixer& operator=(const TMixer&) = delete;

    /// Loads one record into its channel; false (the operator told why) when it is not
    /// added. Throws ETextException when no temporary file can be made at all.
    bool AddFile(const std::string& path);
    /// An index at or beyond the count is ignored.
    void RemoveChannel(int index);
    int ChannelCount() const { return static_cast<int>(Channels.size()); }
    TMixerChannel& Channel(int index) { return *Channels.at(static_cast<std::size_t>(index)); }

    TDateTime SpanStart() const { return SpanStart_; }
    TDateTime SpanEnd() const { return SpanEnd_; }
    TDateTime SelStart() const { return SelStart_; }
    TDateTime SelEnd() const { return SelEnd_; }
    /// Clamped into the span.
    void SetSelStart(TDateTime t);
    void SetSelEnd(TDateTime t);
    TDateTime Position() const { return Position_; }
    void SetPosition(TDateTime t);

    void Play();
    void Stop();
    void Pause();
    bool Playing() const { return Playing_; }
    bool Paused() const { return Paused_; }
    bool Loop = false;

    /// The position the listener hears now: the mixing position less what is queued.
    TDateTime HeardPosition() const;
    /// One step of the 50 ms timer.
    void Pump();

    const TTimeGrid& TimeGrid() const { return TimeGrid_; }
    TAxis Axis(int left, int width) const { return {left, width, SpanStart_, SpanEnd_}; }
    int TimeToX(TDateTime t, int left, int width) const;
    TDateTime XToTime(int x, int left, int width) const;

    bool HasSoundCard() const { return WavePlayback != nullptr; }
    bool HasBoard() const { return Player != nullptr; }

private:
    void UpdateSpan();
    bool TelemetryOnly() const;
    void FeedSoundCard();
    void FeedBoard();
    void EndStep();
    void Refuse(MStr text, TMixerUi::Icon icon);

    TMixerUi& Ui;
    std::vector<std::unique_ptr<TMixerChannel>> Channels;
    TDateTime SpanStart_ = 0, SpanEnd_ = 0;
    TSamplePosition Position_;
    TTimeGrid TimeGrid_;
    bool Paused_ = false;
    std::unique_ptr<TKZ310Player> Player;
    std::unique_ptr<TThreadWavePlayback> WavePlayback;
    TDateTime SelStart_ = 0, SelEnd_ = 0;
    bool Playing_ = false;
    TMixBlock Mix{};
    std::vector<std::uint8_t> Telemetry;
};

}  // namespace kv::mixer
