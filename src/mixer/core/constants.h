#pragma once
// Units of the Mixer's time axis. Times are TDateTime days; the sound is 8000 samples a
// second, mixed in blocks of 1000 samples.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/clock.h"

namespace kv::mixer {

constexpr unsigned SampleRate = 8000;
constexpr std::size_t BlockSamples = 1000;
constexpr double SamplePeriodDays = 1.0 / (SampleRate * SecondsPerDay);
constexpr double BlockDays = BlockSamples * SamplePeriodDays;  // 0.125 s

/// One mixed block: the sum of every channel's samples, before the division (wide enough
/// for any number of channels at any gain); and one block of samples.
using TMixBlock = std::array<std::int64_t, BlockSamples>;
using TSampleBlock = std::array<std::int16_t, BlockSamples>;

/// A place on the axis that moves on in whole samples. Adding a block's length to a time near
/// 40000 days again and again drifts by a sample within minutes; counting the samples from
/// where the position was last set does not.
class TSamplePosition {
public:
    TSamplePosition() = default;
    explicit TSamplePosition(TDateTime t) : anchor_(t) {}
    TDateTime value() const { return anchor_ + static_cast<double>(samples_) * SamplePeriodDays; }
    operator TDateTime() const { return value(); }
    TSamplePosition& operator=(TDateTime t) {
        anchor_ = t;
        samples_ = 0;
        return *this;
    }
    void advance(std::int64_t samples) { samples_ += samples; }

private:
    TDateTime anchor_ = 0;
    std::int64_t samples_ = 0;
};

/// A gap between records shorter than this is played as silence.
constexpr double GapToleranceDays = OneSecond;
/// Telemetry goes to the board in feeds of 4 s (one byte per sample period), while the board
/// holds no more than the queue limit.
constexpr std::size_t TelemetryFeedBytes = 32000;
constexpr int TelemetryQueueLimit = 16000;

/// Gains of a channel's strip, in decibels.
constexpr int GainMin = -40;
constexpr int GainMax = 40;

}  // namespace kv::mixer
