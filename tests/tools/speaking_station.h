#pragma once
// A station for the real Recorder on four simulated boards: a hard disk and two removable
// drives that take their records by deferred copies. Boards 0 and 1 record without pause;
// boards 2 and 3 speak and pause, so that records end, complete and are queued for both
// removable drives all the time. Sixteen mu-law channels. Written at once, both removable
// drives take every record directly instead.
#include <filesystem>
#include <fstream>
#include <string>

namespace kv::test {

inline void LaySpeakingStation(const std::filesystem::path& home, bool atOnce = false) {
    namespace fs = std::filesystem;
    for (const char* d : {"c", "e", "f"}) fs::create_directories(home / "drives" / d);
    std::ofstream(home / "machine.toml")
        << "[drives.c]\ntype = \"fixed\"\npath = \"drives/c\"\n"
           "[drives.e]\ntype = \"removable\"\npath = \"drives/e\"\n"
           "[drives.f]\ntype = \"removable\"\npath = \"drives/f\"\n"
           "[simulation]\nboards = 4\nsystem = true\n";
    std::string t = std::string("[Software.Harkwell.\"Recorder 1\"]\nNumberOfBoards = 4\n") +
                    (atOnce ? "NoLazyWrite = 1\n" : "") +
                    "[Software.Harkwell.\"Recorder 1\".DeviceMO1]\nDrives = \"e\"\nCanUse = 1\n"
                    "[Software.Harkwell.\"Recorder 1\".DeviceMO2]\nDrives = \"f\"\nCanUse = 1\n";
    for (int b = 0; b < 4; ++b) {
        t += "[Software.Harkwell.\"Recorder 1\".Board" + std::to_string(b) + "]\nCompressionMethod = 5\n";
        for (int c = 0; c < 4; ++c) {
            t += "[Software.Harkwell.\"Recorder 1\".Board" + std::to_string(b) + ".Channel" +
                 std::to_string(c) + "]\n" + (b < 2 ? "StartByLevel = 0\n" : "StopLen = 2\n");
        }
    }
    std::ofstream(home / "registry.toml") << t;
    fs::permissions(home / "registry.toml", fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace kv::test
