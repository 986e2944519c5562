#include "foundation/signalfile.h"

#include <cmath>

#include "foundation/exceptions.h"
#include "foundation/strings.h"

namespace kv {

TSignalFile::TSignalFile(const std::string& path) {
    if (!Open(path)) throw EIOError(LoadStr(Str::FileOpenError) + path, SevError);
}

bool TSignalFile::Open(const std::string& path) {
    Close();
    Path = path;
    File = sys::File::open(path, sys::OpenMode::Read);
    if (!File) return false;
    // A damaged header keeps the defaults; callers that care look at the header themselves.
    LoadFileInfo(*this, path);
    std::uint8_t header[HeaderSize];
    HeaderComplete = File.readAt(header, HeaderSize, 0) == static_cast<std::int64_t>(HeaderSize);
    HeaderRecognised = HeaderComplete && CheckHeader(header);
    return File.seek(HeaderSize) && File.position() == static_cast<std::int64_t>(HeaderSize);
}

void TSignalFile::Close() {
    if (File) File.close();
    HeaderComplete = HeaderRecognised = false;
}

std::int64_t TSignalFile::Read(void* buffer, std::size_t n) {
    if (!File) return -1;
    return File.read(buffer, n);
}

bool TSignalFile::Seek(std::int64_t n) {
    if (!File || n < 0) return false;
    const auto target = static_cast<std::int64_t>(HeaderSize) + n;
    return File.seek(target) && File.position() == target;
}

bool TSignalFile::SeekTime(TDateTime t) {
    if (!File) return false;
    const double perByte = DaysPerByte(Compression);
    if (perByte <= 0 || !std::isfinite(t)) return false;
    return Seek(static_cast<std::int64_t>(std::trunc(t / perByte)));
}

std::int64_t TSignalFile::GetDataSize() {
    if (!File) return static_cast<std::int64_t>(FileSize) - static_cast<std::int64_t>(HeaderSize);
    const auto size = File.size();
    if (size < 0) return 0;
    FileSize = static_cast<std::uint64_t>(size);
    const auto data = size - static_cast<std::int64_t>(HeaderSize);
    Duration = static_cast<double>(data) * DaysPerByte(Compression);
    return data;
}

std::int64_t TSignalFile::GetSampleCount() {
    if (Compression >= CompressionCount) return 0;
    const auto data = GetDataSize();
    if (data <= 0) return 0;
    return data * 8 / CompressionTable[Compression].BitsPerCode;
}

double TSignalFile::GetDuration() {
    return static_cast<double>(GetDataSize()) * DaysPerByte(Compression);
}

}  // namespace kv
