#include "foundation/common.h"

#include <cmath>
#include <mutex>

#include "foundation/exceptions.h"
#include "foundation/strings.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/filesystem.h"
#include "platform/station.h"
#include "platform/text.h"

namespace kv {

std::uint8_t FatalErrorReaction = 0;
bool SystemShutdownPending = false;

namespace {

// The word rows of a unit: 11 to 19, last digit 0 or 5 to 9, last digit 1, 2 to 4.
struct UnitWords {
    Str teens, many, one, few;
};

std::string NumberText(std::int64_t n, const UnitWords& w) {
    std::string word;
    const std::int64_t lastTwo = n % 100;
    const std::int64_t last = n % 10;
    if (lastTwo > 10 && lastTwo < 20) {
        word = LoadStr(w.teens);
    } else if (last < 0) {
        word = " ";  // a negative count has no word
    } else if (last == 1) {
        word = LoadStr(w.one);
    } else if (last >= 2 && last <= 4) {
        word = LoadStr(w.few);
    } else {
        word = LoadStr(w.many);
    }
    return std::to_string(n) + word;
}

}  // namespace

std::string DaysText(std::int64_t n) {
    return NumberText(n, {Str::Days11to19, Str::Days0or5to9, Str::Days1, Str::Days2to4});
}
std::string HoursText(std::int64_t n) {
    return NumberText(n, {Str::Hours5, Str::Hours5, Str::Hours1, Str::Hours2});
}
std::string MinutesText(std::int64_t n) {
    return NumberText(n, {Str::Minutes5, Str::Minutes5, Str::Minutes1, Str::Minutes2});
}
std::string SecondsText(std::int64_t n) {
    return NumberText(n, {Str::Seconds5, Str::Seconds5, Str::Seconds1, Str::Seconds2});
}

std::string DurationText(double days) {
    // A length no clock can hold (from a damaged file) reads as none, like one not a number.
    constexpr double Longest = 1e15;
    if (!std::isfinite(days) || std::fabs(days) > Longest) days = 0;
    auto whole = static_cast<std::int64_t>(std::trunc(days));
    // The time of day to the millisecond; rounding up to a whole day carries into the days.
    auto ms = std::llround(std::fabs(days - static_cast<double>(whole)) * 86400000.0);
    if (ms >= 86400000) {
        ms -= 86400000;
        whole += days < 0 ? -1 : 1;
    }
    const auto seconds = ms / 1000;
    const auto hours = seconds / 3600, minutes = seconds / 60 % 60, secs = seconds % 60;
    std::string text;
    if (whole != 0) text += DaysText(whole) + " ";
    if (hours != 0) text += HoursText(hours) + " ";
    if (minutes != 0) text += MinutesText(minutes) + " ";
    text += SecondsText(secs) + " ";
    return text;
}

int SecondsOfDay(TDateTime time) {
    const auto c = decodeDateTime(time);
    if (!c) return 0;
    return c->hour * 3600 + c->minute * 60 + c->second + (c->millisecond != 0 ? 1 : 0);
}

std::string ExeDirPath(const std::string& name) { return sys::stationFile(name).string(); }

namespace {
template <typename Field>
std::int64_t SumDrives(const std::string& letters, Field field) {
    std::int64_t sum = 0;
    for (char letter : letters) {
        const std::string root = std::string(1, letter) + ":\\";
        const auto space = sys::diskSpace(root);
        sum += field(space);
    }
    return sum;
}
}  // namespace

std::int64_t DrivesFree(const std::string& letters) {
    return SumDrives(letters, [](const sys::DiskSpace& s) { return s.freeBytes; });
}
std::int64_t DrivesSize(const std::string& letters) {
    return SumDrives(letters, [](const sys::DiskSpace& s) { return s.totalBytes; });
}

bool CopyFileTimes(const std::string& from, const std::string& to) {
    sys::FileTimes t;
    if (!sys::getFileTimes(from, t)) return false;
    return sys::setFileTimes(to, &t.creation, &t.lastAccess, &t.lastWrite);
}

bool CopyFolderTimes(const std::string& from, const std::string& to) {
    return CopyFileTimes(from, to);
}

bool AppendTextLog(const std::string& text, const std::string& path, std::int64_t limit) {
    try {
        auto file = sys::File::open(path, sys::OpenMode::OpenAlways);
        if (!file) return false;
        if (file.size() > limit) {
            file.close();
            sys::deleteFile(path + ".bak");
            if (!sys::renameFile(path, path + ".bak")) return false;
            file = sys::File::open(path, sys::OpenMode::OpenAlways);
            if (!file) return false;
        }
        std::string stored;
        for (char ch : sys::toCp1251(text)) {
            if (ch == '\n') stored += '\r';
            stored += ch;
        }
        const auto end = file.size();
        if (end < 0 || !file.seek(end)) return false;
        const bool written = file.write(stored.data(), stored.size());
        return file.close() && written;
    } catch (...) {
        return false;
    }
}

namespace {
std::mutex hooksMutex;
FatalHooks& fatalHooks() {
    static FatalHooks h;
    return h;
}
}  // namespace

void setFatalHooks(FatalHooks hooks) {
    std::lock_guard lock(hooksMutex);
    fatalHooks() = std::move(hooks);
}

void ReactToFatalError(const std::string& message) {
    FatalHooks hooks;
    {
        std::lock_guard lock(hooksMutex);
        hooks = fatalHooks();
    }
    switch (FatalErrorReaction) {
        case static_cast<std::uint8_t>(FatalReaction::MessageBox):
            if (hooks.messageBox) hooks.messageBox(message, LoadStr(Str::FatalCaption));
            return;
        case static_cast<std::uint8_t>(FatalReaction::Ignore):
            return;
        case static_cast<std::uint8_t>(FatalReaction::Restart):
        case static_cast<std::uint8_t>(FatalReaction::PowerOff):
            SystemShutdownPending = true;
            if (hooks.shutdownSystem) {
                hooks.shutdownSystem(FatalErrorReaction ==
                                     static_cast<std::uint8_t>(FatalReaction::PowerOff));
            }
            return;
        default:
            throw ERuntimeError(message, SevCritical);
    }
}

}  // namespace kv
