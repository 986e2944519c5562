#pragma once
// The program log: every alert at or above its level becomes a line "\r\n<date> <time> text"
// in Windows-1251. Past 1 MiB the file moves aside as ".bak" and a new one starts; when it
// cannot move aside, writing goes on at its end rather than losing what it holds.
#include <cstdint>
#include <string>

#include "platform/file.h"

namespace kv {

class TProgramLog {
public:
    static constexpr std::int64_t SizeLimit = 1048576;

    std::string LogFileName;
    bool UseLogFile = false;
    bool AppendLog = true;
    std::int8_t LogLevel = 1;
    bool ReopenLog = false;

    /// Opens (or, with AppendLog off, empties) the log when it is switched on. A failure is
    /// reported with PostAlert (string 17, severity 4) and the log stays closed.
    void OpenLogFile();
    void CloseLogFile();
    bool IsOpen() const { return File.valid(); }
    void WriteLogLine(const std::string& text);
    /// The eight lines framing a run.
    void WriteStartBanner();
    void WriteEndBanner();

private:
    void Open(bool append);
    sys::File File;
};

}  // namespace kv
