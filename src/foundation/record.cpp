#include "foundation/record.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "foundation/common.h"
#include "foundation/names.h"
#include "foundation/strings.h"
#include "platform/file.h"
#include "platform/filesystem.h"
#include "platform/text.h"

namespace kv {

namespace {
constexpr double Day(double bytesPerSecond) { return 1.0 / (bytesPerSecond * SecondsPerDay); }
constexpr char Magic[4] = {'K', 'Z', '1', '0'};
constexpr std::size_t CommentField = 128, NameField = 32;
constexpr std::size_t BinaryOffsetPos = 4, TextPos = 8;
// The block and the 20 zero bytes after it.
constexpr std::size_t BlockWithPadding = InfoBlockSize + 20;
}  // namespace

const std::array<TCompression, CompressionCount> CompressionTable = {{
    {"PCM 128 Kbps  (8 Khz,16 bps)", 0x00, 16000, 16, 8000, Day(16000)},
    {"ADPCM  8 Kbps (4 Khz, 2 bps)", 0x31, 1000, 2, 4000, Day(1000)},
    {"ADPCM 16 Kbps (4 Khz, 4 bps)", 0x11, 2000, 4, 4000, Day(2000)},
    {"ADPCM 16 Kbps (8 Khz, 2 bps)", 0x21, 2000, 2, 8000, Day(2000)},
    {"ADPCM 32 Kbps (8 Khz, 4 bps)", 0x01, 4000, 4, 8000, Day(4000)},
    {"MuLau 64 Kbps (8 Khz, 8 bps)", 0x51, 8000, 8, 8000, Day(8000)},
    {"CCITT ADPCM 16 Kbps (8 Khz)", 0x21, 2000, 2, 8000, Day(2000)},
}};

const bool ModelCompressionSupport[2][CompressionCount] = {
    {false, true, true, true, true, true, false},
    {false, false, false, false, true, true, true},
};

double DaysPerByte(unsigned compression) {
    return compression < CompressionTable.size() ? CompressionTable[compression].DaysPerByte : 0;
}

TFileInfo::TFileInfo() { ResetFileInfo(*this); }

namespace {
template <typename T>
void put(std::uint8_t* at, T value) {
    std::memcpy(at, &value, sizeof value);
}
template <typename T>
T get(const std::uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}
// Offsets inside the information block.
enum BlockOffset : std::size_t {
    OffComment = 0,
    OffMachineID = 128,
    OffMachineName = 132,
    OffChannel = 164,
    OffChannelName = 168,
    OffStart = 200,
    OffDaysToKeep = 208,
    OffDataType = 212,
    OffCompression = 213,
};
}  // namespace

void TFileInfo::PackBlock(std::uint8_t* block) const {
    std::memset(block, 0, InfoBlockSize);
    sys::writeFixedField(reinterpret_cast<char*>(block + OffComment), CommentField, Comment);
    put<std::int32_t>(block + OffMachineID, MachineID);
    sys::writeFixedField(reinterpret_cast<char*>(block + OffMachineName), NameField, MachineName);
    put<std::int32_t>(block + OffChannel, Channel);
    sys::writeFixedField(reinterpret_cast<char*>(block + OffChannelName), NameField, ChannelName);
    put<double>(block + OffStart, Start);
    put<std::int32_t>(block + OffDaysToKeep, DaysToKeep);
    block[OffDataType] = DataType;
    block[OffCompression] = Compression;
}

void TFileInfo::UnpackBlock(const std::uint8_t* block) {
    Comment = sys::readFixedField(reinterpret_cast<const char*>(block + OffComment), CommentField);
    MachineID = get<std::int32_t>(block + OffMachineID);
    MachineName =
        sys::readFixedField(reinterpret_cast<const char*>(block + OffMachineName), NameField);
    Channel = get<std::int32_t>(block + OffChannel);
    ChannelName =
        sys::readFixedField(reinterpret_cast<const char*>(block + OffChannelName), NameField);
    Start = get<double>(block + OffStart);
    DaysToKeep = get<std::int32_t>(block + OffDaysToKeep);
    DataType = block[OffDataType];
    Compression = block[OffCompression];
}

namespace {
std::mutex templateMutex;
std::string& HeaderTextTemplate() {
    static std::string t;
    return t;
}

// Fills the header template: %d takes the next number, %s and %.Ns the next text (cut to N
// characters). The template comes from a table, so it is never handed to printf.
struct TemplateArg {
    bool isNumber;
    long long number;
    std::string text;
};
std::string FillTemplate(const std::string& tpl, const std::vector<TemplateArg>& args) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < tpl.size(); ++i) {
        if (tpl[i] != '%' || i + 1 >= tpl.size()) {
            out += tpl[i];
            continue;
        }
        std::size_t j = i + 1;
        if (tpl[j] == '%') {
            out += '%';
            i = j;
            continue;
        }
        std::size_t precision = std::string::npos;
        if (tpl[j] == '.') {
            precision = 0;
            for (++j; j < tpl.size() && tpl[j] >= '0' && tpl[j] <= '9'; ++j) {
                precision = precision * 10 + static_cast<std::size_t>(tpl[j] - '0');
            }
        }
        if (j >= tpl.size() || (tpl[j] != 'd' && tpl[j] != 's')) {
            out += tpl[i];
            continue;
        }
        if (next < args.size()) {
            const auto& a = args[next++];
            if (a.isNumber) {
                out += std::to_string(a.number);
            } else {
                out += a.text.substr(0, precision);
            }
        }
        i = j;
    }
    return out;
}
}  // namespace

void LoadHeaderTextTemplate() {
    std::lock_guard lock(templateMutex);
    HeaderTextTemplate() = LoadStr(Str::HeaderTemplate);
}

namespace {
std::string TemplateCopy() {
    std::lock_guard lock(templateMutex);
    return HeaderTextTemplate();
}
std::string TypeWord(const TFileInfo& info) {
    return LoadStr(info.DataType == 0 ? Str::Voice : Str::Telemetry);
}
}  // namespace

bool CheckHeader(const std::uint8_t* header) {
    return std::memcmp(header, Magic, sizeof Magic) == 0 &&
           get<std::uint32_t>(header + BinaryOffsetPos) <= MaxBinaryOffset;
}

bool ParseHeader(TFileInfo& info, const std::uint8_t* header) {
    if (!CheckHeader(header)) return false;
    info.UnpackBlock(header + get<std::uint32_t>(header + BinaryOffsetPos));
    return info.Compression < CompressionCount && info.DataType <= 1;
}

bool BuildHeader(const TFileInfo& info, std::uint8_t* header) {
    if (info.Compression >= CompressionCount || info.DataType > 1) return false;
    std::memset(header, 0, HeaderSize);
    // Filled in Windows-1251, so that a precision counts characters as the file stores them.
    const auto text = FillTemplate(
        sys::toCp1251(TemplateCopy()), {
                                           {true, info.MachineID, {}},
                                           {false, 0, sys::toCp1251(info.MachineName)},
                                           {true, static_cast<long long>(info.Channel) + 1, {}},
                                           {false, 0, sys::toCp1251(info.ChannelName)},
                                           {false, 0, sys::toCp1251(formatDateTime(info.Start))},
                                           {true, info.DaysToKeep, {}},
                                           {false, 0, sys::toCp1251(TypeWord(info))},
                                           {false, 0, CompressionTable[info.Compression].Name},
                                       });
    const std::size_t length = std::min(text.size(), HeaderSize - TextPos);
    std::memcpy(header + TextPos, text.data(), length);
    const std::uint32_t BinaryOffset =
        length + BlockWithPadding + TextPos > HeaderSize ? 276 : static_cast<std::uint32_t>(TextPos + length);
    std::memcpy(header, Magic, sizeof Magic);
    put<std::uint32_t>(header + BinaryOffsetPos, BinaryOffset);
    info.PackBlock(header + BinaryOffset);
    std::memset(header + BinaryOffset + InfoBlockSize, 0, HeaderSize - BinaryOffset - InfoBlockSize);
    return true;
}

bool ReadHeader(TFileInfo& info, const std::string& path) {
    info.FileName = path;
    auto file = sys::File::open(path, sys::OpenMode::Read);
    if (!file) return false;
    const auto size = file.size();
    if (size >= 0) info.FileSize = static_cast<std::uint64_t>(size);
    std::uint8_t header[HeaderSize];
    std::size_t got = 0;
    while (got < HeaderSize) {
        const auto n = file.read(header + got, HeaderSize - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    file.close();
    if (got < HeaderSize) return false;
    if (!ParseHeader(info, header)) return false;
    if (size >= 0) {
        info.Duration =
            (static_cast<double>(size) - static_cast<double>(HeaderSize)) * DaysPerByte(info.Compression);
    }
    return true;
}

bool WriteHeader(const TFileInfo& info, const std::string& path) {
    std::uint8_t header[HeaderSize];
    if (!BuildHeader(info, header)) return false;
    auto file = sys::File::open(path, sys::OpenMode::ReadWrite);
    if (!file) return false;
    sys::FileTimes times;
    bool ok = sys::getFileTimes(path, times) && file.writeAt(header, HeaderSize, 0);
    // Rewriting a header must not move the file times: they carry the record's attributes.
    if (ok) ok = sys::setFileTimes(path, &times.creation, &times.lastAccess, &times.lastWrite);
    const bool closed = file.close();
    return ok && closed;
}

bool LoadFileInfo(TFileInfo& info, const std::string& path) {
    return ReadAttributes(info, path) && ReadHeader(info, path);
}

bool SaveFileInfo(TFileInfo& info, const std::string& path) {
    const std::uint32_t before = sys::getAttributes(path);
    const bool unprotected = info.ReadOnlyOnDisk && before != sys::InvalidAttributes &&
                             (before & sys::AttrReadOnly) != 0 &&
                             sys::setAttributes(path, before & ~sys::AttrReadOnly);
    const bool ok = WriteHeader(info, path) && StoreFileTimes(info, path) &&
                    WriteAttributes(info, path);
    // A failed save must not leave a protected record unprotected.
    if (!ok && unprotected) sys::setAttributes(path, before);
    return ok;
}

TDateTime KeepUntilTime(const TFileInfo& info) { return info.Start + info.DaysToKeep; }

void ResetFileInfo(TFileInfo& info) {
    info.MachineID = 0;
    info.Channel = 0;
    info.Start = Now();
    info.DaysToKeep = 1;
    info.DataType = 0;
    info.Compression = 5;
    info.ChannelName = sys::fromCp1251(sys::toCp1251(LoadStr(Str::UndefinedChannel)).substr(0, 31));
    info.MachineName = sys::fromCp1251(sys::toCp1251(LoadStr(Str::UndefinedMachine)).substr(0, 31));
    info.Comment = sys::fromCp1251(sys::toCp1251(LoadStr(Str::DamagedHeader)).substr(0, 127));
}

std::string RecordDescription(const TFileInfo& info) {
    const char* compression =
        info.Compression < CompressionCount ? CompressionTable[info.Compression].Name : "";
    return LoadStr(Str::DescChannelNo) +
           std::to_string(GlobalChannelNumber(info.MachineID, info.Channel)) +
           LoadStr(Str::DescChannel) + std::to_string(info.Channel % 4 + 1) +
           LoadStr(Str::DescOnBoard) + std::to_string(info.Channel / 4 + 1) +
           LoadStr(Str::DescName) + info.ChannelName + LoadStr(Str::DescType) + TypeWord(info) +
           LoadStr(Str::DescCompression) + compression + LoadStr(Str::DescKeep) +
           std::to_string(info.DaysToKeep) + LoadStr(Str::DescDays) + info.Comment;
}

}  // namespace kv
