#include "engine/sources.h"

#include "engine/gui.h"

namespace kv {

std::array<std::atomic<TSourceBase*>, MaxChannels> ChannelSources{};
std::atomic<int> ChannelSourceCount{0};

TSourceBase::TSourceBase(int index) : SourceIndex(index) {
    ChannelSourceCount++;
    ChannelSources[static_cast<std::size_t>(index)] = this;
    for (auto& writer : Writers) {
        if (writer) writer->Source = index;
    }
    Header.Channel = index;
}

TSourceBase::~TSourceBase() {
    ChannelSourceCount--;
    // Nobody may find a source that is gone.
    TSourceBase* self = this;
    ChannelSources[static_cast<std::size_t>(SourceIndex)].compare_exchange_strong(self, nullptr);
}

void TSourceBase::SetLevel(int level) {
    if (Level.exchange(level) != level) TThreadGUI::PostLevel(SourceIndex, level);
}

void TSourceBase::SetRecording(bool recording) {
    if (Recording.exchange(recording) == recording) return;
    Alarm = false;
    Countdown = TimeoutSeconds.load();
    TThreadGUI::PostChannelState(SourceIndex);
}

void TSourceBase::TickTimeout() {
    if (TimeoutSeconds == 0 || Recording || Alarm) return;
    if (--Countdown < 0) {
        Alarm = true;
        TThreadGUI::PostChannelState(SourceIndex);
    }
}

}  // namespace kv
