#pragma once
// WAV files of 16-bit linear PCM, 8000 Hz, mono, written as a stream: a provisional header
// first, the final sizes when the file is closed.
#include <cstdint>
#include <ios>
#include <string>
#include <vector>

#include "foundation/decoder.h"
#include "foundation/exceptions.h"
#include "platform/file.h"

namespace kv {

/// The failure of an output stream: a file that cannot be created or written. Carries the
/// station's error code of the cause, and its own text without what the library adds to it.
class EStreamFailure : public std::ios_base::failure {
public:
    EStreamFailure(const std::string& what, std::uint32_t code)
        : std::ios_base::failure(what), Text(what), Code(code) {}
    std::string Text;
    std::uint32_t Code;
};

/// A buffered binary output file that throws EStreamFailure as soon as a write fails,
/// including the last one at close.
class TBinaryFile {
public:
    TBinaryFile() = default;
    virtual ~TBinaryFile();
    TBinaryFile(const TBinaryFile&) = delete;
    TBinaryFile& operator=(const TBinaryFile&) = delete;

    /// Creates or truncates name; throws EStreamFailure("File open error").
    void Open(const std::string& name);
    bool IsOpen() const { return File.valid(); }
    void Write(const void* data, std::size_t n);
    void WriteWord(std::uint16_t value);
    void WriteDWord(std::uint32_t value);
    /// Writes at an offset after flushing what is buffered.
    void WriteAt(const void* data, std::size_t n, std::int64_t offset);
    /// Bytes in the file, buffered ones included.
    std::int64_t Length() const { return Written + static_cast<std::int64_t>(Buffer.size()); }
    /// Flushes and closes; throws when either fails.
    void CloseFile();

protected:
    void Flush();
    sys::File File;
    std::vector<std::uint8_t> Buffer;
    std::int64_t Written = 0;  // bytes the file has taken
};

class TWaveFile : public TBinaryFile, public PcmSink {
public:
    static constexpr std::size_t HeaderBytes = 44;
    /// The largest data chunk the 32-bit sizes of the format can describe.
    static constexpr std::uint64_t MaxDataSize = 0xFFFFFFFFull - 36;

    TWaveFile();
    ~TWaveFile() override;

    /// Throws ETextException("Attempt to create already opened WAV file") when one is open.
    bool Create(const std::string& name);
    void SetBitsPerSample(std::uint16_t bits);
    void SetChannels(std::uint16_t channels);
    void SetSampleRate(std::uint32_t rate);
    void SetDataSize(std::uint32_t n) { DataSize = n; }
    /// Appends samples; throws when the file would outgrow the format.
    void WriteSamples(const std::int16_t* samples, std::size_t count) override;
    /// Rewrites the header with the final sizes and closes; harmless when closed.
    bool Close();

    bool IsOpenWav = false;
    bool HeaderWritten = false;
    std::uint32_t RiffSize = 44;
    std::uint16_t FormatTag = 1;
    std::uint16_t Channels = 0;
    std::uint32_t SampleRate = 0;
    std::uint32_t ByteRate = 0;
    std::uint16_t BlockAlign = 0;
    std::uint16_t BitsPerSample = 0;
    std::uint32_t DataSize = 0;

private:
    void ResetHeader();
    void HeaderBytesTo(std::uint8_t* out) const;
};

/// Why an export was refused; each program words it in its own language.
enum class ExportFailure { UnsupportedCompression, ShorterThanHeader, TooLarge, TargetIsSource };

class EExportError : public ERecorderException {
public:
    EExportError(const std::string& message, ExportFailure reason)
        : ERecorderException(message, SevError), Reason(reason) {}
    ExportFailure Reason;
};

struct ExportResult {
    int Result = 1;
    /// The header was not the station's (wrong magic or offset): decoded with defaults.
    bool HeaderDamaged = false;
};

/// Decodes a record into a WAV file. Throws EIOError when the record cannot be opened,
/// EExportError when it cannot be exported, EStreamFailure when the target cannot be
/// written, ETextException when cancelled. A failure after the target was created leaves it
/// a valid WAV file of the samples written so far.
ExportResult ExportRecordAsWav(const std::string& source, const std::string& target,
                               const ProgressCallback& progress);

}  // namespace kv
