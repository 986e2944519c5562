#pragma once
// Every board channel is a recording source: whether its signal is present and a record
// runs, its level, the alarm when no signal came for a set time, and the writers of its
// records. The table ChannelSources reaches them by source index (board x 4 + channel).
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>

#include "engine/options.h"
#include "engine/writer.h"

namespace kv {

class TSourceBase : public TWriteFileSync3 {
public:
    explicit TSourceBase(int index);
    virtual ~TSourceBase();

    /// Stores a level that changed and shows it (fetch thread).
    void SetLevel(int level);
    /// Stores a change of the recording state, clears the alarm and reloads the countdown.
    void SetRecording(bool recording);
    /// One tick of the one-second timer: counts down to the no-recording alarm.
    void TickTimeout();

    std::atomic<bool> Present{true};
    std::atomic<bool> StartByLevel{true};
    std::atomic<bool> Recording{false};
    std::atomic<bool> Alarm{false};
    std::atomic<int> Countdown{INT_MAX};
    std::atomic<int> TimeoutSeconds{0};
    std::atomic<int> Level{0};
    const int SourceIndex;
};

extern std::array<std::atomic<TSourceBase*>, MaxChannels> ChannelSources;
extern std::atomic<int> ChannelSourceCount;

}  // namespace kv
