#pragma once
// Every test gets a station folder of its own under the build's temporary folder, with
// KV7000_HOME pointing at it and a machine.toml the test may write.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kv::test {

class StationTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Writes machine.toml and makes the platform layer read it again.
    void writeMachine(const std::string& toml);
    /// machine.toml of the fixed drive c and a removable drive on drives/<letter> for each
    /// letter, their folders made, with extra lines after them.
    void useRemovableDrives(const std::string& letters = "ef", const std::string& extra = "");
    /// Writes a file of the given bytes (host path).
    static void writeBytes(const std::filesystem::path& p, const std::string& bytes);
    static std::string readBytes(const std::filesystem::path& p);

    std::filesystem::path home_;
    std::filesystem::path driveC_;  // root of the default fixed drive c
};

}  // namespace kv::test
