#pragma once
// Small helpers every part of the station uses: number words, channel numbers, files
// beside the program, drive sums, file times and the size-limited text log.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/clock.h"

namespace kv {

/// "1 день", "3 дня", "12 часов": the number and its Russian word.
std::string DaysText(std::int64_t n);
std::string HoursText(std::int64_t n);
std::string MinutesText(std::int64_t n);
std::string SecondsText(std::int64_t n);
/// A duration in days as "1 день 2 часа 0 секунд " (always ends with a blank).
std::string DurationText(double days);

/// The number users see: station 1 has 1 to 16, station 2 has 17 to 32. Wide enough for the
/// station number of any header, which may come from a damaged or foreign file.
inline std::int64_t GlobalChannelNumber(std::int64_t machine, std::int64_t channel) {
    return channel + machine * 16 - 15;
}

/// Seconds since midnight, a started second counting as a whole one.
int SecondsOfDay(TDateTime time);

/// A file the program keeps beside itself (in the station folder).
std::string ExeDirPath(const std::string& name);

/// Sums over drive letters ("cde"); a drive that cannot be queried adds -1.
std::int64_t DrivesFree(const std::string& letters);
std::int64_t DrivesSize(const std::string& letters);

/// Copies the creation, access and write times of one file or folder onto another.
bool CopyFileTimes(const std::string& from, const std::string& to);
bool CopyFolderTimes(const std::string& from, const std::string& to);

/// Appends text (UTF-8; stored as Windows-1251 with CR LF line ends) to a log file; when
/// the file is already larger than limit it is first moved aside as path + ".bak".
bool AppendTextLog(const std::string& text, const std::string& path, std::int64_t limit);

// What to do with a failure the station cannot go on from.
enum class FatalReaction : std::uint8_t { MessageBox = 0, Ignore = 1, Restart = 2, PowerOff = 3 };
extern std::uint8_t FatalErrorReaction;
extern bool SystemShutdownPending;

/// How a program shows a message box and restarts or switches off the computer.
struct FatalHooks {
    std::function<void(const std::string& text, const std::string& caption)> messageBox;
    std::function<void(bool powerOff)> shutdownSystem;
};
void setFatalHooks(FatalHooks hooks);
void ReactToFatalError(const std::string& message);

}  // namespace kv
