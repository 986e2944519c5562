#include <algorithm>

#include "engine/boards.h"
#include "engine/gui.h"
#include "foundation/record.h"

namespace kv {

std::array<std::array<std::array<std::uint8_t, PrerecordBytes>, ChannelsPerBoard>, MaxBoards>
    PrerecordRing{};
std::array<int, MaxBoards> PrerecordWritePos{};
std::array<int, MaxBoards> PrerecordFilled{};

namespace {

const TChannelOptions& channelOptions(int board, int channel) {
    static const TChannelOptions defaults;
    return ProgramOptions ? ProgramOptions->Board[board].Channel[channel] : defaults;
}

}  // namespace

TChannelKZ310::TChannelKZ310(TBoardKZ310* board, int channel)
    : TSourceBase(board->Number * ChannelsPerBoard + channel), Board(board),
      ChannelIndex(channel) {
    const auto& options = channelOptions(board->Number, channel);
    const std::int64_t rate = BytesPerSecond();
    StartByLevel = options.StartByLevel;
    TimeoutSeconds = options.TimeoutSeconds;
    Countdown = options.TimeoutSeconds;
    OverlapSize = std::max<std::int64_t>(options.OverlapSeconds, 0) * rate;
    OverlapFill = 0;
    SplitOn = options.SplitFiles;
    SplitSize = std::int64_t{options.SplitMinutes} * 60 * rate;
    BytesInFile = 0;
    OverlapBuffer.assign(static_cast<std::size_t>(OverlapSize), 0);
    UpdateTailTrim();
}

TChannelKZ310::~TChannelKZ310() = default;

std::uint32_t TChannelKZ310::BytesPerSecond() const {
    const unsigned compression = Board->Compression;
    return compression < CompressionTable.size() ? CompressionTable[compression].BytesPerSecond
                                                 : 0;
}

bool TChannelKZ310::AfterChange() {
    TThreadGUI::PostChannelState(SourceIndex);
    return true;
}

bool TChannelKZ310::BeforeChange() {
    TThreadGUI::PostChannelState(SourceIndex);
    return true;
}

void TChannelKZ310::UpdateTailTrim() {
    UpdateTailTrim(channelOptions(Board->Number, ChannelIndex).StopLen);
}

void TChannelKZ310::UpdateTailTrim(int stopLen) {
    // The board goes on sending for StopLen seconds after the signal ends; keep two of them.
    const std::int64_t silence = std::int64_t{std::max(stopLen - 2, 0)} * BytesPerSecond();
    const auto trim = StartByLevel ? static_cast<std::int32_t>(-silence) : 0;
    for (auto& writer : Writers) {
        if (writer) writer->TailTrim = trim;
    }
}

}  // namespace kv
