#include "support/records.h"

#include <fstream>

#include "platform/clock.h"

namespace kv::test {

TFileInfo SampleInfo(int compression) {
    TFileInfo info;
    info.MachineID = 1;
    info.Channel = 3;
    info.MachineName = "Пост 1";
    info.ChannelName = "Диспетчер";
    info.Comment = "";
    info.Start = encodeDateTime({2004, 3, 15, 14, 5, 9, 0}).value();
    info.DaysToKeep = 30;
    info.DataType = 0;
    info.Compression = static_cast<std::uint8_t>(compression);
    return info;
}

std::string WriteRecord(const std::filesystem::path& path, const TFileInfo& info,
                        const std::string& data) {
    std::uint8_t header[HeaderSize];
    if (!BuildHeader(info, header)) throw std::runtime_error("header not built");
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(header), HeaderSize);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    return path.string();
}

}  // namespace kv::test
