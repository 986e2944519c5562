#include "engine/programlog.h"

#include "engine/alerts.h"
#include "engine/strings.h"
#include "platform/clock.h"
#include "platform/filesystem.h"
#include "platform/text.h"

namespace kv {

void TProgramLog::CloseLogFile() {
    if (File.valid()) File.close();
}

void TProgramLog::OpenLogFile() {
    CloseLogFile();
    if (UseLogFile) Open(AppendLog);
}

void TProgramLog::Open(bool append) {
    CloseLogFile();
    File = sys::File::open(LogFileName,
                           append ? sys::OpenMode::OpenAlways : sys::OpenMode::CreateAlways,
                           sys::OpenOptions{.writeThrough = true});
    if (!File.valid()) {
        PostAlert(LoadStr(EStr::LogOpenError), 4);
        return;
    }
    if (append) File.seek(File.size());
}

void TProgramLog::WriteLogLine(const std::string& text) {
    if (!File.valid()) return;
    // The break comes first: the file starts with an empty line, its last line has no break.
    const std::string line = sys::toCp1251("\r\n" + formatDateTime(Now()) + " " + text);
    if (ReopenLog) {
        OpenLogFile();
        ReopenLog = false;
        if (!File.valid()) return;
    }
    const std::int64_t position = File.position();
    if (position < 0) return;
    if (position + static_cast<std::int64_t>(line.size()) > SizeLimit) {
        CloseLogFile();
        const std::string backup = LogFileName + ".bak";
        if (sys::fileExists(backup)) sys::deleteFile(backup);
        // A log that cannot move aside keeps growing: what it holds is never thrown away.
        Open(!sys::renameFile(LogFileName, backup));
        if (!File.valid()) return;
    }
    File.write(line.data(), line.size());
}

namespace {

std::string framed(char c, const std::string& middle) {
    return std::string(7, c) + middle + std::string(6, c);
}

// The time line: the prefix, then the long date and time, padded with blanks to 56 code
// page characters so that the right edge of the frame lines up.
std::string timeLine(char c) {
    const TDateTime now = Now();
    std::string inner = std::string(12, ' ') + formatLongDate(now) + " " + formatLongTime(now);
    const auto width = sys::toCp1251(inner).size() + 7;
    if (width < 56) inner.append(56 - width, ' ');
    return framed(c, inner);
}

}  // namespace

void TProgramLog::WriteStartBanner() {
    const std::string full(62, '#'), empty = framed('#', std::string(49, ' '));
    for (const auto& line :
         {full, full, empty, LoadStr(EStr::LogStartBanner), timeLine('#'), empty, full, full})
        WriteLogLine(line);
}

void TProgramLog::WriteEndBanner() {
    const std::string full(62, '-'), empty = framed('-', std::string(49, ' '));
    for (const auto& line :
         {full, full, empty, LoadStr(EStr::LogEndBanner), timeLine('-'), empty, full, full})
        WriteLogLine(line);
}

}  // namespace kv
