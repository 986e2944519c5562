#pragma once
// What the fuzz targets share: a station folder of their own, on a memory file system when
// there is one, so that the files a reader is handed cost no disk time.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace kv::fuzz {

/// The station folder of this process (KV7000_HOME points at it), with the fixed drive c in
/// drives/c; made on first use and removed at exit.
const std::filesystem::path& Station();
/// The root of drive c.
std::filesystem::path DriveC();

void WriteFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

/// A property of the reader that does not hold: printed, then the process aborts, so that
/// libFuzzer keeps the input.
[[noreturn]] void Fail(const char* what);
inline void Check(bool condition, const char* what) {
    if (!condition) Fail(what);
}

}  // namespace kv::fuzz
