#include "foundation/names.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "foundation/exceptions.h"
#include "foundation/report.h"
#include "foundation/strings.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/filesystem.h"

namespace kv {

std::string RecordFileName(int machine, int channel, TDateTime start) {
    const auto c = decodeDateTime(start).value_or(CalendarTime{});
    char name[64];
    std::snprintf(name, sizeof name, "%.2d%.2d_%.2d%.2d%.2d.%.2d%.2d", c.month, c.day, c.hour,
                  c.minute, c.second, machine, channel);
    return name;
}

std::string RecordFileName(const TFileInfo& info) {
    return RecordFileName(info.MachineID, info.Channel, info.Start);
}

std::string FileItemName(const TFileItem& item) {
    const auto c = fileTimeToCalendar(item.Start).value_or(CalendarTime{});
    char name[64];
    std::snprintf(name, sizeof name, "%.2d%.2d_%.2d%.2d%.2d.%.2d%.2d", c.month, c.day, c.hour,
                  c.minute, c.second, static_cast<int>(item.MachineID()),
                  static_cast<int>(item.ChannelIndex()));
    return name + std::string(item.Suffix, strnlen(item.Suffix, sizeof item.Suffix));
}

std::string FileItemPath(const TFileItem& item, const TFoldersList& folders) {
    const std::string folder = item.FolderIndex < folders.size() ? folders[item.FolderIndex] : " ";
    return folder + FileItemName(item);
}

std::string HourFolderName(TDateTime time) {
    const auto c = decodeDateTime(time).value_or(CalendarTime{});
    char name[64];
    std::snprintf(name, sizeof name, "%.4d.%.2d.%.2d  %.2d.%.2d", c.year, c.month, c.day, c.hour,
                  c.minute);
    return name;
}

namespace {
// Year, month, day, hour and minute of a folder name; nullopt when the name does not parse
// or names a moment that does not exist.
std::optional<CalendarTime> ParseFolderName(const char* text) {
    CalendarTime c;
    if (std::sscanf(text, "%4d.%2d.%2d %2d.%2d", &c.year, &c.month, &c.day, &c.hour,
                    &c.minute) < 5) {
        return std::nullopt;
    }
    if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > 31 || c.hour < 0 || c.hour > 23 ||
        c.minute < 0 || c.minute > 59 || !isValidDate(c.year, c.month, c.day)) {
        return std::nullopt;
    }
    return c;
}
}  // namespace

TDateTime HourFolderTime(const std::string& path) {
    if (path.size() <= 3) return 0;
    const auto c = ParseFolderName(path.c_str() + 3);
    if (!c) return 0;
    return encodeDateTime(*c).value_or(0);
}

sys::FileTime HourFolderFileTime(const std::string& name) {
    const auto c = ParseFolderName(name.c_str());
    if (!c) return 0;
    return calendarToFileTime(*c).value_or(0);
}

bool IsHourFolderName(const std::string& name) {
    if (name.size() != 17) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char ch = name[i];
        if (i == 4 || i == 7 || i == 14) {
            if (ch != '.') return false;
        } else if (i == 10 || i == 11) {
            if (ch != ' ') return false;
        } else if (!std::isdigit(static_cast<unsigned char>(ch))) {
            return false;
        }
    }
    return true;
}

void BuildFolderList(TFoldersList& folders, const std::string& drives, sys::FileTime from,
                     sys::FileTime to) {
    folders.clear();
    std::vector<sys::DirEntry> entries;
    for (char letter : drives) {
        const std::string root = std::string(1, letter) + ":\\";
        entries.clear();
        if (sys::findFiles(root + "????.??.??  ??.??", entries)) {
            // The latest folder started before the range, on this drive.
            std::size_t chosen = 0;
            bool haveChosen = false;
            sys::FileTime chosenCreation = 0;
            for (const auto& e : entries) {
                if (!e.isDirectory()) continue;
                const auto t = HourFolderFileTime(e.name);
                if (t == 0 || (to != 0 && t > to)) continue;
                if (from == 0 || t >= from) {
                    folders.push_back(root + e.name);
                } else if (!haveChosen) {
                    haveChosen = true;
                    chosen = folders.size();
                    chosenCreation = e.times.creation;
                    folders.push_back(root + e.name);
                } else if (e.times.creation > chosenCreation) {
                    folders[chosen] = root + e.name;
                    chosenCreation = e.times.creation;
                } else if (e.times.creation == chosenCreation) {
                    folders.push_back(root + e.name);
                }
            }
        }
        if (sys::folderExists(root + UndeletableFolder)) folders.push_back(root + UndeletableFolder);
    }
    std::sort(folders.begin(), folders.end());
    for (auto& f : folders) {
        if (f.empty() || f.back() != '\\') f += '\\';
    }
}

std::uint8_t FlagByte(const TFileInfo& info) {
    return static_cast<std::uint8_t>((info.Compression & 7) << 3 | (info.Comment.empty() ? 0 : 4) |
                                     (info.DataType == 0 ? 2 : 0));
}

void AttributesToFlags(TFileInfo& info, std::uint32_t attributes) {
    info.ReadOnlyOnDisk = info.Protected = (attributes & sys::AttrReadOnly) != 0;
    info.Archived = (attributes & sys::AttrArchive) != 0;
}

std::uint32_t FlagsToAttributes(const TFileInfo& info, std::uint32_t attributes) {
    attributes = info.Protected ? attributes | sys::AttrReadOnly : attributes & ~sys::AttrReadOnly;
    return info.Archived ? attributes | sys::AttrArchive : attributes & ~sys::AttrArchive;
}

bool ReadAttributes(TFileInfo& info, const std::string& path) {
    const auto attributes = sys::getAttributes(path);
    if (attributes == sys::InvalidAttributes) return false;
    AttributesToFlags(info, attributes);
    return true;
}

bool WriteAttributes(const TFileInfo& info, const std::string& path) {
    const auto attributes = sys::getAttributes(path);
    if (attributes == sys::InvalidAttributes) return false;
    return sys::setAttributes(path, FlagsToAttributes(info, attributes));
}

namespace {
std::optional<sys::FileTime> LocalToUtc(TDateTime t, std::optional<int> seconds) {
    auto c = decodeDateTime(t);
    if (!c) return std::nullopt;
    if (seconds) {
        c->second = *seconds;
        c->millisecond = 0;
    }
    const auto local = calendarToFileTime(*c);
    if (!local) return std::nullopt;
    return localFileTimeToUtc(*local);
}
}  // namespace

bool StoreFileTimes(const TFileInfo& info, const std::string& path) {
    const auto attributes = sys::getAttributes(path);
    auto file = sys::File::open(path, sys::OpenMode::ReadWrite);
    if (!file) {
        report(LoadStr(Str::TimeSetError) + sys::lastErrorText(), SevError);
        return false;
    }
    const auto creation = LocalToUtc(KeepUntilTime(info), std::nullopt);
    const auto lastWrite = LocalToUtc(info.Start, FlagByte(info));
    if (!creation || !lastWrite) {
        file.close();
        report(LoadStr(Str::TimeSetError) + sys::errorText(sys::InvalidParameter), SevError);
        return false;
    }
    std::uint32_t code = 0;
    if (sys::setFileTimes(path, &*creation, nullptr, &*lastWrite)) {
        file.close();
        if (attributes == sys::InvalidAttributes || sys::setAttributes(path, attributes)) return true;
        code = sys::lastError();
    } else {
        code = sys::lastError();
        file.close();
    }
    report(LoadStr(Str::TimeSetError) + sys::errorText(code), SevError);
    return false;
}

bool CheckFileTimes(const TFileInfo& info) {
    sys::FileTimes times;
    if (!sys::getFileTimes(info.FileName, times)) return false;
    const auto lastWrite = utcToLocalFileTime(times.lastWrite);
    const auto creation = utcToLocalFileTime(times.creation);
    if (!lastWrite || !creation) return false;
    constexpr double Minute = 60 * OneSecond;
    const TDateTime t = localFileTimeToDateTime(*lastWrite);
    if (!(std::fabs(info.Start - t) <= Minute)) return false;
    const auto fields = fileTimeToCalendar(*lastWrite);
    if (!fields) return false;
    const int flags = fields->second;
    if ((flags & 4) != 0 && info.Comment.empty()) return false;
    if ((flags & 2) != 0 && info.DataType != 0) return false;
    if ((flags >> 3) >= 7) return false;
    const TDateTime c = localFileTimeToDateTime(*creation);
    if (std::fabs(KeepUntilTime(info) - c) <= Minute) return true;
    // A keep-until moment in the hour that summer time skips has no local time to come back
    // to; it was stored as the zone's rules place it, and compares so.
    const auto stored = LocalToUtc(KeepUntilTime(info), std::nullopt);
    return stored && (*stored > times.creation ? *stored - times.creation : times.creation - *stored) <=
                         static_cast<sys::FileTime>(60) * 10'000'000;
}

}  // namespace kv
