#pragma once
// Units of the Mixer's time axis. Times are TDateTime days; the sound is 8000 samples a
// second, mixed in blocks of 1000 samples.
#include <cstddef>

#include "platform/clock.h"

namespace kv::mixer {

constexpr unsigned SampleRate = 8000;
constexpr std::size_t BlockSamples = 1000;
constexpr double SamplePeriodDays = 1.0 / (SampleRate * SecondsPerDay);
constexpr double BlockDays = BlockSamples * SamplePeriodDays;  // 0.125 s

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
