#pragma once
// The program log: every alert at or above its level becomes a line "\r\n<date> <time> text"
// in Windows-1251. Past 1 MiB the file is copied aside as ".bak" (replacing the older backup in
// one step) and a new one starts; when it cannot be copied aside, writing goes on at its end
// rather than losing what it holds.
//
// The log never writes into what the station keeps: a record drive, the programs and what is
// shipped beside them, or one of the station's own files (settings, machine file, copy queue,
// journals). Such a name, from the dialog or the settings file alike, is refused with a
// message and the default log is used instead.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"

namespace kv {

/// The station's own log: "kz310log.txt" in the station folder.
std::string DefaultLogFile();

class TProgramLog {
public:
    static constexpr std::int64_t SizeLimit = 1048576;

    std::string LogFileName;
    std::string DefaultLogFileName = DefaultLogFile();
    bool UseLogFile = false;
    bool AppendLog = true;
    std::int8_t LogLevel = 1;
    bool ReopenLog = false;

    /// False for a name the log must never write to (see above), also through a symbolic or
    /// a hard link, and for anything but a plain file.
    static bool MayBeLogFile(const std::string& name);

    /// Opens (or, with AppendLog off, empties) the log when it is switched on: this is the
    /// start of the program. A failure is reported (string 17, severity 4) and the log stays
    /// closed; a refused name is reported and the default log opened instead.
    void OpenLogFile();
    void CloseLogFile();
    bool IsOpen() const { return File.valid(); }
    /// Reopens first when ReopenLog is set: with the new settings, but never emptying the
    /// log, which happens only at the start.
    void WriteLogLine(const std::string& text);
    /// The eight lines framing a run.
    void WriteStartBanner();
    void WriteEndBanner();

    /// What could not be reported because the alerts did not run yet; taken once.
    std::vector<std::string> TakeUnreported();

private:
    void Open(bool append);
    void Report(const std::string& text);
    sys::File File;
    std::vector<std::string> Unreported;
};

}  // namespace kv
