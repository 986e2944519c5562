#pragma once
// A catalogue item: one record file, described from its directory entry alone, well enough
// to list, filter and sort it without opening the file.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/filesystem.h"

namespace kv {

using TFoldersList = std::vector<std::string>;

enum FileItemFlag : std::uint32_t {
    ItemValid = 1u << 0,
    ItemVoice = 1u << 1,
    ItemComment = 1u << 2,
    ItemReadOnly = 1u << 3,
    ItemArchive = 1u << 4,
    ItemBadExpiry = 1u << 5,
};
constexpr int ItemFormatShift = 8, ItemChannelShift = 16, ItemMachineShift = 24;
constexpr std::uint32_t ItemFormatMask = 0x7u << ItemFormatShift;

struct TFileItem {
    std::uint32_t Flags = 0;
    std::uint32_t Size = 0;
    sys::FileTime Start = 0;      // local time, no zone conversion
    sys::FileTime KeepUntil = 0;  // local time
    std::uint32_t FolderIndex = 0;
    // What follows the record name, as in 0315_140509.0103.1, so that the item leads to its
    // own file; empty for a plain record name.
    char Suffix[12] = {};

    unsigned Format() const { return (Flags & ItemFormatMask) >> ItemFormatShift; }
    unsigned ChannelIndex() const { return (Flags >> ItemChannelShift) & 0xFF; }
    unsigned MachineID() const { return Flags >> ItemMachineShift; }
};

using TFileItemsList = std::vector<TFileItem>;

bool MakeFileItem(TFileItem& item, const sys::DirEntry& entry);
double GetItemDuration(const TFileItem& item);
double GetItemDurationChecked(const TFileItem& item);
std::string GetItemComment(TFileItem& item, const TFoldersList& folders);

}  // namespace kv
