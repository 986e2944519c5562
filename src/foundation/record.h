#pragma once
// A record file: a 512-byte header (a readable text, then the information block) followed by
// the coded sound. TFileInfo is the block in memory plus the record's state on disk.
#include <array>
#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace kv {

constexpr std::size_t HeaderSize = 512;
constexpr std::size_t InfoBlockSize = 216;
constexpr std::uint32_t MaxBinaryOffset = HeaderSize - InfoBlockSize;  // 296
constexpr int CompressionCount = 7;

struct TCompression {
    const char* Name;
    std::uint8_t Code;  // what the board protocol sends for the format
    std::uint32_t BytesPerSecond;
    std::uint32_t BitsPerCode;
    std::uint32_t SampleRate;
    double DaysPerByte;
};

extern const std::array<TCompression, CompressionCount> CompressionTable;

/// Formats each board model records: [model][compression].
extern const bool ModelCompressionSupport[2][CompressionCount];

/// Days per byte of a compression, or 0 for an index outside the table.
double DaysPerByte(unsigned compression);

class TFileInfo {
public:
    TFileInfo();

    // Persisted in the information block, in this order. Texts are UTF-8 here and
    // Windows-1251 in the file.
    std::string Comment;      // at most 127 characters
    std::int32_t MachineID = 0;
    std::string MachineName;  // at most 31
    std::int32_t Channel = 0;
    std::string ChannelName;  // at most 31
    TDateTime Start = 0;
    std::int32_t DaysToKeep = 1;
    std::uint8_t DataType = 0;     // 0 voice, 1 telemetry
    std::uint8_t Compression = 5;  // index into CompressionTable

    // State on disk, as last read.
    bool ReadOnlyOnDisk = false;
    bool Protected = false;
    bool Archived = true;
    std::uint64_t FileSize = 0;
    double Duration = 0;
    std::string FileName;

    /// The 216 bytes of the block, and back. Unpacking bounds every text field.
    void PackBlock(std::uint8_t* block) const;
    void UnpackBlock(const std::uint8_t* block);
};

bool CheckHeader(const std::uint8_t* header);
bool ParseHeader(TFileInfo& info, const std::uint8_t* header);
bool BuildHeader(const TFileInfo& info, std::uint8_t* header);
bool ReadHeader(TFileInfo& info, const std::string& path);
bool WriteHeader(const TFileInfo& info, const std::string& path);
bool LoadFileInfo(TFileInfo& info, const std::string& path);
bool SaveFileInfo(TFileInfo& info, const std::string& path);
TDateTime KeepUntilTime(const TFileInfo& info);
void ResetFileInfo(TFileInfo& info);
std::string RecordDescription(const TFileInfo& info);

/// The header text template (string 15023), loaded once at start; empty until then.
void LoadHeaderTextTemplate();

}  // namespace kv
