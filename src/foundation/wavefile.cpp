#include "foundation/wavefile.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <filesystem>

#include "foundation/signalfile.h"
#include "foundation/strings.h"
#include "platform/errors.h"
#include "platform/station.h"

namespace kv {

namespace {
constexpr std::size_t BufferBytes = 64 * 1024;
constexpr const char* AlreadyOpen = "Attempt to create already opened WAV file";

void PutWord(std::uint8_t* at, std::uint16_t v) {
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
}
void PutDWord(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
}  // namespace

TBinaryFile::~TBinaryFile() {
    try {
        if (File) CloseFile();
    } catch (...) {  // a destructor cannot report; Close() is where failures are seen
    }
}

void TBinaryFile::Open(const std::string& name) {
    File = sys::File::open(name, sys::OpenMode::CreateAlways);
    if (!File) throw EStreamFailure("File open error", sys::lastError());
    Buffer.clear();
    Buffer.reserve(BufferBytes);
    Written = 0;
}

void TBinaryFile::Flush() {
    if (Buffer.empty()) return;
    const bool ok = File.write(Buffer.data(), Buffer.size());
    if (ok) Written += static_cast<std::int64_t>(Buffer.size());
    Buffer.clear();
    if (!ok) throw EStreamFailure("File write error", sys::lastError());
}

void TBinaryFile::Write(const void* data, std::size_t n) {
    if (!File) throw EStreamFailure("File write error", sys::InvalidHandle);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (Buffer.size() + n > BufferBytes) Flush();
    if (n >= BufferBytes) {
        if (!File.write(bytes, n)) throw EStreamFailure("File write error", sys::lastError());
        Written += static_cast<std::int64_t>(n);
        return;
    }
    Buffer.insert(Buffer.end(), bytes, bytes + n);
}

void TBinaryFile::WriteWord(std::uint16_t value) {
    std::uint8_t b[2];
    PutWord(b, value);
    Write(b, sizeof b);
}

void TBinaryFile::WriteDWord(std::uint32_t value) {
    std::uint8_t b[4];
    PutDWord(b, value);
    Write(b, sizeof b);
}

void TBinaryFile::WriteAt(const void* data, std::size_t n, std::int64_t offset) {
    Flush();
    if (!File.writeAt(data, n, offset)) throw EStreamFailure("File write error", sys::lastError());
}

void TBinaryFile::CloseFile() {
    if (!File) return;
    try {
        Flush();
    } catch (...) {
        File.close();
        throw;
    }
    // Local file systems refuse a write to a full disk at once; a network one may tell only
    // at close, so the close is checked too. An export is a copy of a record, not the only
    // place its sound is kept, so it is not synced.
    const bool closed = File.close();
    if (!closed) throw EStreamFailure("File write error", sys::lastError());
}

TWaveFile::TWaveFile() { ResetHeader(); }

TWaveFile::~TWaveFile() {
    try {
        Close();
    } catch (...) {  // see TBinaryFile's destructor
    }
}

void TWaveFile::ResetHeader() {
    RiffSize = 44;
    FormatTag = 1;
    Channels = 0;
    SampleRate = 0;
    ByteRate = 0;
    BlockAlign = 0;
    DataSize = 0;
}

void TWaveFile::HeaderBytesTo(std::uint8_t* out) const {
    std::memcpy(out, "RIFF", 4);
    PutDWord(out + 4, RiffSize);
    std::memcpy(out + 8, "WAVEfmt ", 8);
    PutDWord(out + 16, 16);
    PutWord(out + 20, FormatTag);
    PutWord(out + 22, Channels);
    PutDWord(out + 24, SampleRate);
    PutDWord(out + 28, ByteRate);
    PutWord(out + 32, BlockAlign);
    PutWord(out + 34, BitsPerSample);
    std::memcpy(out + 36, "data", 4);
    PutDWord(out + 40, DataSize);
}

bool TWaveFile::Create(const std::string& name) {
    if (IsOpenWav) throw ETextException(AlreadyOpen);
    Open(name);
    ResetHeader();
    std::uint8_t header[HeaderBytes];
    HeaderBytesTo(header);
    Write(header, sizeof header);
    IsOpenWav = HeaderWritten = true;
    // The header takes its place on the disk first, so that a disk that fills later still
    // has room for the final one.
    Flush();
    return true;
}

void TWaveFile::SetBitsPerSample(std::uint16_t bits) {
    BitsPerSample = bits;
    BlockAlign = static_cast<std::uint16_t>(Channels * bits / 8);
    ByteRate = static_cast<std::uint32_t>(bits) * Channels * SampleRate / 8;
}

void TWaveFile::SetChannels(std::uint16_t channels) {
    Channels = channels;
    BlockAlign = static_cast<std::uint16_t>(channels * BitsPerSample / 8);
    ByteRate = static_cast<std::uint32_t>(BitsPerSample) * channels * SampleRate / 8;
}

void TWaveFile::SetSampleRate(std::uint32_t rate) {
    SampleRate = rate;
    ByteRate = static_cast<std::uint32_t>(BitsPerSample) * Channels * rate / 8;
}

void TWaveFile::WriteSamples(const std::int16_t* samples, std::size_t count) {
    const auto bytes = count * sizeof(std::int16_t);
    if (static_cast<std::uint64_t>(Length()) - HeaderBytes + bytes > MaxDataSize) {
        throw EExportError(LoadStr(Str::WavTooLarge), ExportFailure::TooLarge);
    }
    static_assert(std::endian::native == std::endian::little, "samples are stored little-endian");
    Write(samples, bytes);
}

bool TWaveFile::Close() {
    if (!IsOpenWav) return true;
    IsOpenWav = false;
    // Whatever fails, the file keeps a header that describes the whole samples it really
    // holds; the first failure is the one reported.
    std::exception_ptr failure;
    try {
        Flush();
    } catch (...) {
        failure = std::current_exception();
    }
    const auto fail = [&failure] {
        if (!failure) failure = std::make_exception_ptr(EStreamFailure("File write error", sys::lastError()));
    };
    if (HeaderWritten) {
        HeaderWritten = false;
        // A failed write may have left part of its bytes in the file: its own length counts.
        std::int64_t length = File.size();
        if (length < 0) length = Written;
        const std::uint64_t data =
            length > static_cast<std::int64_t>(HeaderBytes)
                ? std::min<std::uint64_t>(static_cast<std::uint64_t>(length) - HeaderBytes, MaxDataSize) & ~1ull
                : 0;
        if (static_cast<std::uint64_t>(length) > HeaderBytes + data &&
            !File.truncate(static_cast<std::int64_t>(HeaderBytes + data)))
            fail();
        DataSize = static_cast<std::uint32_t>(data);
        RiffSize = DataSize + 36;
        std::uint8_t header[HeaderBytes];
        HeaderBytesTo(header);
        if (!File.writeAt(header, sizeof header, 0)) fail();
    }
    if (!File.close()) fail();
    if (failure) std::rethrow_exception(failure);
    return true;
}

namespace {
// Whether target names the source file itself, by any spelling.
bool SameFile(const std::string& source, const std::string& target) {
    const auto s = sys::resolvePath(source), t = sys::resolvePath(target);
    if (!s || !t) return false;
    std::error_code ec;
    return std::filesystem::equivalent(*s, *t, ec);
}
}  // namespace

ExportResult ExportRecordAsWav(const std::string& source, const std::string& target,
                               const ProgressCallback& progress) {
    TSignalFile record(source);
    if (!record.HeaderComplete) {
        throw EExportError(LoadStr(Str::HeaderTooShort) + source, ExportFailure::ShorterThanHeader);
    }
    if (record.Compression >= CompressionCount) {
        throw EExportError(LoadStr(Str::UnsupportedCompression) + source,
                           ExportFailure::UnsupportedCompression);
    }
    const auto samples = record.GetSampleCount() *
                         (CompressionTable[record.Compression].SampleRate == 4000 ? 2 : 1);
    if (static_cast<std::uint64_t>(samples) * 2 > TWaveFile::MaxDataSize) {
        throw EExportError(LoadStr(Str::WavTooLarge) + source, ExportFailure::TooLarge);
    }
    if (SameFile(source, target)) {
        throw EExportError(LoadStr(Str::ExportOntoSource) + target, ExportFailure::TargetIsSource);
    }
    ExportResult result;
    result.HeaderDamaged = !record.HeaderRecognised;
    TWaveFile wav;
    wav.Create(target);
    wav.SetBitsPerSample(16);
    wav.SetSampleRate(8000);
    wav.SetChannels(1);
    try {
        if (!DecodeToStream(record, wav, progress)) {
            throw EExportError(LoadStr(Str::UnsupportedCompression) + source,
                               ExportFailure::UnsupportedCompression);
        }
    } catch (...) {
        // Leave a valid, shorter file behind; the first failure is the one to report.
        try {
            wav.Close();
        } catch (...) {
        }
        throw;
    }
    wav.Close();
    record.Close();
    return result;
}

}  // namespace kv
