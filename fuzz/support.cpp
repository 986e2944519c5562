#include "support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "engine/strings.h"
#include "foundation/strings.h"
#include "platform/station.h"

namespace kv::fuzz {

namespace fs = std::filesystem;

namespace {

fs::path MakeStation() {
    fs::path base;
    if (const char* dir = std::getenv("KV_FUZZ_DIR"); dir && *dir) {
        base = dir;
    } else if (std::error_code ec; fs::is_directory("/dev/shm", ec)) {
        base = "/dev/shm";
    } else {
        base = fs::temp_directory_path();
    }
    const fs::path station = base / ("kv7000-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(station / "drives" / "c");
    ::setenv("KV7000_HOME", station.c_str(), 1);
    sys::Machine::reload();
    installFoundationStrings();
    installEngineStrings();
    // Kept apart from the function's static, which is gone by the time this runs.
    static const auto* const made = new fs::path(station);
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(*made, ignored);
    });
    return station;
}

}  // namespace

const fs::path& Station() {
    static const fs::path station = MakeStation();
    return station;
}

fs::path DriveC() { return Station() / "drives" / "c"; }

void WriteFile(const fs::path& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    WriteFile(path, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void Fail(const char* what) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
}

}  // namespace kv::fuzz
