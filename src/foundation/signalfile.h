#pragma once
// Read access to one record file: its information, and its coded sound by position or time.
#include <cstdint>
#include <string>

#include "foundation/record.h"
#include "platform/file.h"

namespace kv {

class TSignalFile : public TFileInfo {
public:
    TSignalFile() = default;
    /// Opens path; throws EIOError (string 16700 + path, severity 4) when it cannot.
    explicit TSignalFile(const std::string& path);

    bool Open(const std::string& path);
    bool IsOpen() const { return File.valid(); }
    void Close();

    /// Bytes read from the current position (0 at the end), -1 when closed or on failure.
    std::int64_t Read(void* buffer, std::size_t n);
    bool Seek(std::int64_t n);
    bool SeekTime(TDateTime t);
    /// Size of the coded sound in bytes (negative for a file shorter than its header).
    std::int64_t GetDataSize();
    /// Number of codes in the data (0 when the compression is outside the table).
    std::int64_t GetSampleCount();
    double GetDuration();

    std::string Path;
    /// What Open found: whether the file holds a whole header, and whether it is one of the
    /// station's (magic and offset). A record failing either is read with the defaults.
    bool HeaderComplete = false;
    bool HeaderRecognised = false;

private:
    sys::File File;
};

}  // namespace kv
