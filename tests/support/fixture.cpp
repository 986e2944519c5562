#include "support/fixture.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "platform/station.h"

namespace kv::test {

void StationTest::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (auto& ch : name) {
        if (ch == '/') ch = '_';
    }
    home_ = std::filesystem::temp_directory_path() /
            ("kv7000-test-" + std::to_string(::getpid())) / name;
    std::filesystem::remove_all(home_);
    std::filesystem::create_directories(home_);
    ::setenv("KV7000_HOME", home_.c_str(), 1);
    driveC_ = home_ / "drives" / "c";
    std::filesystem::create_directories(driveC_);
    sys::Machine::reload();
}

void StationTest::TearDown() {
    // A failed test leaves its station for a look: the programs' logs and records are there.
    if (HasFailure()) {
        std::fprintf(stderr, "station kept: %s\n", home_.c_str());
        return;
    }
    std::error_code ec;
    // Read-only files are removable by their folder's owner on Linux; nothing to undo.
    std::filesystem::remove_all(home_, ec);
}

void StationTest::writeMachine(const std::string& toml) {
    writeBytes(home_ / "machine.toml", toml);
    sys::Machine::reload();
}

void StationTest::useRemovableDrives(const std::string& letters, const std::string& extra) {
    std::string toml = "[drives.c]\npath = \"drives/c\"\n";
    for (const char letter : letters) {
        const std::string d(1, letter);
        std::filesystem::create_directories(home_ / "drives" / d);
        toml += "[drives." + d + "]\ntype = \"removable\"\npath = \"drives/" + d + "\"\n";
    }
    writeMachine(toml + extra);
}

void StationTest::writeBytes(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string StationTest::readBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kv::test
