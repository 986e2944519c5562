#pragma once
// A ledger of the sound fed to simulated boards and of what the station made of it: every
// burst is a run of bytes that occurs nowhere else, so each record file can be placed in
// what was fed, and each burst found whole, in parts, or missing. A record whose sound is
// not a run of what was fed is corrupt.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "foundation/record.h"

namespace kv::test {

namespace fs = std::filesystem;

// The board's silence in mu-law; fed bytes never hold it.
constexpr char MuLawSilence = '\xFF';

struct Burst {
    int channel = 0;
    std::size_t offset = 0;  // in the channel's stream
    std::size_t size = 0;
    int phase = 0;           // the test's own mark
};

struct RecordFile {
    fs::path path;
    int channel = -1;
    std::string sound;       // after the header
};

inline std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Ledger {
public:
    /// Notes a new burst of a channel and returns its bytes, to be fed to the board.
    std::vector<std::uint8_t> Add(int channel, std::size_t size, int phase) {
        auto& stream = streams_[channel];
        std::uint32_t x = 0x9E3779B9u * static_cast<std::uint32_t>(channel + 1) +
                          static_cast<std::uint32_t>(stream.size()) * 2654435761u + 1u;
        std::vector<std::uint8_t> bytes(size);
        for (auto& b : bytes) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = static_cast<std::uint8_t>(x % 0xFF);
        }
        bursts_.push_back({channel, stream.size(), size, phase});
        stream.append(bytes.begin(), bytes.end());
        return bytes;
    }

    const std::vector<Burst>& Bursts() const { return bursts_; }

    /// The record files of a host drive folder, oldest name first.
    static std::vector<RecordFile> Files(const fs::path& drive) {
        std::vector<RecordFile> out;
        std::error_code ec;
        for (const auto& f : fs::recursive_directory_iterator(drive, ec)) {
            const auto name = f.path().filename().string();
            if (!f.is_regular_file() || name.rfind(".kv7000", 0) == 0 || name.size() < 16) continue;
            RecordFile file{f.path(), std::atoi(name.substr(14, 2).c_str()),
                            ReadAll(f.path())};
            file.sound = file.sound.size() >= HeaderSize ? file.sound.substr(HeaderSize) : "";
            out.push_back(std::move(file));
        }
        std::sort(out.begin(), out.end(),
                  [](const auto& a, const auto& b) { return a.path < b.path; });
        return out;
    }

    /// What the files of one drive hold of the bursts.
    struct Account {
        std::vector<std::string> corrupt;               // files not made of fed sound
        std::map<int, std::vector<bool>> covered;       // per channel, per stream byte
        std::size_t Missing(const Burst& b) const {
            auto it = covered.find(b.channel);
            if (it == covered.end()) return b.size;
            return static_cast<std::size_t>(
                std::count(it->second.begin() + static_cast<std::ptrdiff_t>(b.offset),
                           it->second.begin() + static_cast<std::ptrdiff_t>(b.offset + b.size), false));
        }
    };

    Account Take(const std::vector<RecordFile>& files) const {
        Account account;
        for (const auto& [channel, stream] : streams_)
            account.covered[channel].assign(stream.size(), false);
        for (const auto& file : files) {
            const auto first = file.sound.find_first_not_of(MuLawSilence);
            if (first == std::string::npos) continue;  // silence only: nothing of a burst
            const auto last = file.sound.find_last_not_of(MuLawSilence);
            const std::string_view sound(file.sound.data() + first, last - first + 1);
            auto it = streams_.find(file.channel);
            const std::size_t at = it == streams_.end()
                                       ? std::string::npos
                                       : it->second.find(sound.substr(0, std::min<std::size_t>(64, sound.size())));
            if (at == std::string::npos || it->second.compare(at, sound.size(), sound) != 0) {
                account.corrupt.push_back(file.path.string());
                continue;
            }
            auto& mark = account.covered[file.channel];
            std::fill(mark.begin() + static_cast<std::ptrdiff_t>(at),
                      mark.begin() + static_cast<std::ptrdiff_t>(at + sound.size()), true);
        }
        return account;
    }

private:
    std::map<int, std::string> streams_;
    std::vector<Burst> bursts_;
};

/// Every file of the drives as bytes, to show later that none of them changed.
inline std::map<std::string, std::string> Snapshot(const std::vector<fs::path>& drives) {
    std::map<std::string, std::string> out;
    for (const auto& drive : drives) {
        for (auto& f : Ledger::Files(drive)) {
            out[f.path.string()] = ReadAll(f.path);
        }
    }
    return out;
}

}  // namespace kv::test
