#pragma once
// Record names, record folders, and the record facts kept in the file system's own fields:
// creation time = keep-until date, last-write time = start with flag bits in its seconds,
// read-only = undeletable, archive = no deferred copy pending.
#include <cstdint>
#include <string>

#include "foundation/fileitem.h"
#include "foundation/record.h"

namespace kv {

/// "0315_140509.0103": month, day, hour, minute, second, station, channel.
std::string RecordFileName(const TFileInfo& info);
std::string RecordFileName(int machine, int channel, TDateTime start);
std::string FileItemName(const TFileItem& item);
std::string FileItemPath(const TFileItem& item, const TFoldersList& folders);

/// "2004.03.15  14.05".
std::string HourFolderName(TDateTime time);
/// The time a folder path ("c:\2004.03.15  14.05") names; 0 when it does not parse.
TDateTime HourFolderTime(const std::string& path);
/// The same from a bare name as a local file time; 0 when it does not parse.
sys::FileTime HourFolderFileTime(const std::string& name);
bool IsHourFolderName(const std::string& name);

constexpr const char* UndeletableFolder = "Undeletable";

/// The record folders of the drives (letters, in order) between from and to (local file
/// times, 0 for no bound), sorted, each with a trailing backslash. Of the folders started
/// before from, each drive keeps its latest, since it may still hold records of the range.
void BuildFolderList(TFoldersList& folders, const std::string& drives, sys::FileTime from,
                     sys::FileTime to);

/// The seconds of the last-write time: compression, comment and voice bits.
std::uint8_t FlagByte(const TFileInfo& info);

void AttributesToFlags(TFileInfo& info, std::uint32_t attributes);
std::uint32_t FlagsToAttributes(const TFileInfo& info, std::uint32_t attributes);
bool ReadAttributes(TFileInfo& info, const std::string& path);
bool WriteAttributes(const TFileInfo& info, const std::string& path);
/// Keeps the header's keep-until date and start (with its flags) in the file times; a
/// failure is reported once, whatever step failed.
bool StoreFileTimes(const TFileInfo& info, const std::string& path);
bool CheckFileTimes(const TFileInfo& info);

}  // namespace kv
