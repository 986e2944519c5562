// Makes the spoken disk alarm: one record file per compression format a board plays back,
// "FloppyMessage<format>.dat", in the folder given. Run by the build.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/record.h"
#include "platform/clock.h"
#include "simulator/codec.h"
#include "simulator/speech.h"

namespace {

constexpr const char* Message = "Внимание! Ошибка сменного диска. Замените диск.";
constexpr int Formats[] = {4, 5, 6};
constexpr std::size_t PauseSamples = 8000 / 2;  // half a second of silence after the message

bool WriteAlarm(const std::filesystem::path& folder, int compression,
                const std::vector<std::int16_t>& speech) {
    kv::TFileInfo info;
    info.Comment = "Звуковое предупреждение";
    info.MachineID = 1;
    info.MachineName = "KV 7000";
    info.ChannelName = "Сменный диск";
    // A fixed start keeps the file the same from one build to the next.
    info.Start = kv::encodeDateTime({2000, 1, 1, 0, 0, 0, 0}).value();
    info.DaysToKeep = 1;
    info.DataType = 0;
    info.Compression = static_cast<std::uint8_t>(compression);
    std::uint8_t header[kv::HeaderSize];
    if (!kv::BuildHeader(info, header)) return false;

    kv::sim::ChannelCodec codec(compression);
    std::vector<std::int16_t> pcm = speech;
    pcm.resize(pcm.size() + PauseSamples, 0);
    const auto per = static_cast<std::size_t>(codec.samplesPerByte());
    pcm.resize((pcm.size() + per - 1) / per * per, 0);
    std::vector<std::uint8_t> coded;
    codec.encode(pcm.data(), pcm.size(), coded);

    const auto path = folder / ("FloppyMessage" + std::to_string(compression) + ".dat");
    const auto temporary = path.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(header), kv::HeaderSize);
        out.write(reinterpret_cast<const char*>(coded.data()), static_cast<std::streamsize>(coded.size()));
        if (!out) return false;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    return !ec;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    kv::LoadHeaderTextTemplate();
    if (!kv::sim::speechAvailable()) {
        std::fprintf(stderr, "alarm sound: no Russian voice of espeak-ng is installed\n");
        return 1;
    }
    const auto speech = kv::sim::spokenPhrase(Message);
    for (int compression : Formats) {
        if (!WriteAlarm(argv[1], compression, *speech)) {
            std::fprintf(stderr, "alarm sound: cannot write format %d into %s\n", compression, argv[1]);
            return 1;
        }
    }
    return 0;
}
