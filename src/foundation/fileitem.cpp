#include "foundation/fileitem.h"

#include <cstdio>
#include <cstring>

#include "foundation/names.h"
#include "foundation/record.h"
#include "platform/clock.h"

namespace kv {

namespace {
constexpr sys::FileTime TicksPerSecond = 10'000'000;
constexpr sys::FileTime TicksPerMinute = 60 * TicksPerSecond;
constexpr sys::FileTime TicksPerHour = 60 * TicksPerMinute;
constexpr sys::FileTime TicksPerDay = 24 * TicksPerHour;
// "0315_140509.0103"
constexpr int RecordNameLength = 16;
constexpr unsigned MuLawFormat = 5;
}  // namespace

bool MakeFileItem(TFileItem& item, const sys::DirEntry& entry) {
    item.Flags = ItemValid;
    if (entry.attributes & sys::AttrReadOnly) item.Flags |= ItemReadOnly;
    if (entry.attributes & sys::AttrArchive) item.Flags |= ItemArchive;

    const auto lwLocal = utcToLocalFileTime(entry.times.lastWrite).value_or(0);
    const auto lw = fileTimeToCalendar(lwLocal).value_or(CalendarTime{});

    int month = 0, day = 0, hour = 0, minute = 0, second = 0, machine = 0, channel = 0;
    int consumed = 0;
    const int fields = std::sscanf(entry.name.c_str(), "%2d%2d_%2d%2d%2d.%2d%2d%n", &month, &day,
                                   &hour, &minute, &second, &machine, &channel, &consumed);
    item.Flags |= (static_cast<std::uint32_t>(machine) & 0xFF) << ItemMachineShift;
    item.Flags |= (static_cast<std::uint32_t>(channel) & 0xFF) << ItemChannelShift;
    if (fields < 7) return false;
    // The scan also takes a sign, a blank or a single digit for a field; such a name would
    // lead to another record's file. Only the name the record format builds is a record.
    char canonical[32];
    std::snprintf(canonical, sizeof canonical, "%.2d%.2d_%.2d%.2d%.2d.%.2d%.2d", month, day, hour,
                  minute, second, machine, channel);
    if (consumed != RecordNameLength || entry.name.compare(0, RecordNameLength, canonical) != 0)
        return false;

    // What follows the name must be kept to find the file again; one too long to keep is
    // not listed rather than confused with another record.
    const std::size_t rest = entry.name.size() - static_cast<std::size_t>(consumed);
    if (rest >= sizeof item.Suffix) return false;
    std::memset(item.Suffix, 0, sizeof item.Suffix);
    std::memcpy(item.Suffix, entry.name.data() + consumed, rest);

    CalendarTime start{lw.year, month, day, hour, minute, second, lw.millisecond};
    if (const auto t = calendarToFileTime(start)) item.Start = *t;
    if (minute != lw.minute) item.Flags &= ~ItemValid;

    const int s = lw.second;
    if (s & 4) item.Flags |= ItemComment;
    if (s & 2) item.Flags |= ItemVoice;
    unsigned format = static_cast<unsigned>(s) >> 3;
    if (format >= CompressionCount) {
        item.Flags &= ~ItemValid;
        format = 0;
    }
    item.Flags |= format << ItemFormatShift;
    item.Size = static_cast<std::uint32_t>(entry.size);
    item.KeepUntil = utcToLocalFileTime(entry.times.creation).value_or(0);

    if (item.KeepUntil <= lwLocal) {
        item.Flags &= ~ItemValid;
        return true;
    }
    // A whole number of days, give or take the minute the flag byte moves the start by.
    const sys::FileTime d = (item.KeepUntil - lwLocal) % TicksPerDay;
    const auto dHour = d / TicksPerHour, dMinute = d / TicksPerMinute % 60;
    if (!((dHour == 0 || dHour == 23) && (dMinute == 0 || dMinute == 59))) {
        item.Flags |= ItemBadExpiry;
    }
    return true;
}

namespace {
double DataBytes(const TFileItem& item) {
    const auto size = static_cast<std::int32_t>(item.Size);
    return size <= 512 ? 0.0 : static_cast<double>(size - 512);
}
}  // namespace

double GetItemDuration(const TFileItem& item) {
    const unsigned format = (item.Flags & ItemValid) ? item.Format() : MuLawFormat;
    return DataBytes(item) * DaysPerByte(format);
}

double GetItemDurationChecked(const TFileItem& item) {
    if (item.Format() >= CompressionCount) return 0;
    return DataBytes(item) * DaysPerByte(item.Format());
}

std::string GetItemComment(TFileItem& item, const TFoldersList& folders) {
    if (!(item.Flags & ItemComment) && (item.Flags & ItemValid)) return {};
    TFileInfo info;
    if (!LoadFileInfo(info, FileItemPath(item, folders))) return {};
    if (!(item.Flags & ItemValid)) {
        item.Flags = info.DataType == 0 ? item.Flags | ItemVoice : item.Flags & ~ItemVoice;
        if (const auto c = decodeDateTime(KeepUntilTime(info))) {
            if (const auto t = calendarToFileTime(*c)) item.KeepUntil = *t;
        }
        item.Flags = (item.Flags & ~ItemFormatMask) |
                     (static_cast<std::uint32_t>(info.Compression & 7) << ItemFormatShift);
    }
    return info.Comment;
}

}  // namespace kv
