// Sudden death: the real Recorder, recording sixteen mu-law channels on simulated boards, is
// killed with SIGKILL at random moments, start-up and copying included. After every death
// each record reads, one that was recording lacks at most its last second, the settings,
// the copy queue file and the disk list load, and every copy that was queued is either still
// queued or made. A last orderly run shows that no completed record was left uncopied.
//
// ./test kills it a few times; `scripts/prove death` two hundred times.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "foundation/names.h"
#include "foundation/record.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/station.h"
#include "support/fixture.h"
#include "support/longform.h"
#include "support/programs.h"
#include "support/run.h"
#include "tools/speaking_station.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int BytesPerSecond = 8000;  // mu-law
constexpr std::size_t QueueRecord = 520;
constexpr const char* DiskListBanner = "KV7000 DiskLog v.1.0\n\r";

struct Copy {
    std::string source, destination;
    bool operator<(const Copy& o) const {
        return std::tie(source, destination) < std::tie(o.source, o.destination);
    }
};

std::string Field(const char* bytes) {
    return std::string(bytes, strnlen(bytes, QueueRecord / 2));
}

std::string Sound(const std::string& stationPath) {
    const auto host = sys::resolvePath(stationPath);
    if (!host) return {};
    std::ifstream in(*host, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return bytes.size() > HeaderSize ? bytes.substr(HeaderSize) : std::string();
}

// Deferred copies, or both removable drives written at once.
class SuddenDeath : public test::ProgramTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        recorder_ = std::string(KV_BIN_DIR) + "/Recorder";
        if (!fs::exists(recorder_)) GTEST_SKIP() << "no Recorder built";
        test::LaySpeakingStation(home_, GetParam());
        sys::Machine::reload();
    }

    // Station paths of every record on the three drives.
    std::vector<std::string> Records() const {
        std::vector<std::string> out;
        for (const char* d : {"c", "e", "f"}) {
            std::error_code ec;
            for (const auto& f : fs::recursive_directory_iterator(home_ / "drives" / d, ec)) {
                const auto name = f.path().filename().string();
                if (!f.is_regular_file() || name.rfind(".kv7000", 0) == 0) continue;
                out.push_back(std::string(d) + ":\\" + f.path().parent_path().filename().string() +
                              "\\" + name);
            }
        }
        return out;
    }

    std::set<Copy> Queued() const {
        std::set<Copy> out;
        const auto bytes = test::StationTest::readBytes(home_ / "CopyLeft.dat");
        EXPECT_EQ(bytes.size() % QueueRecord, 0u) << "the copy queue file would be ignored";
        for (std::size_t at = 0; at + QueueRecord <= bytes.size(); at += QueueRecord) {
            if (bytes[at] == 0) continue;
            out.insert({Field(&bytes[at]), Field(&bytes[at + QueueRecord / 2])});
        }
        return out;
    }

    // A copy is made when its destination, or a name.n beside it, holds the source's sound.
    static bool Made(const Copy& copy) {
        const auto sound = Sound(copy.source);
        for (int n = 0; n < 4; ++n) {
            const auto target = n == 0 ? copy.destination : copy.destination + "." + std::to_string(n);
            if (sys::resolvePath(target) && fs::exists(*sys::resolvePath(target)) && Sound(target) == sound)
                return true;
        }
        return false;
    }

    // What must hold after every death.
    void Check(TDateTime killed, TDateTime started, const std::set<Copy>& before, std::set<Copy>& now) {
        sys::Registry settings(home_ / "registry.toml");
        std::int64_t boards = 0;
        EXPECT_TRUE(settings.readInt("Software\\Harkwell\\Recorder 1", "NumberOfBoards", boards));
        EXPECT_FALSE(settings.problem().has_value()) << "the settings no longer load";
        const auto list = test::StationTest::readBytes(home_ / "DiskLog.dat");
        if (!list.empty()) {
            EXPECT_EQ(list.compare(0, 22, DiskListBanner), 0) << "the disk list no longer loads";
        }
        now = Queued();
        for (const auto& copy : before) {
            EXPECT_TRUE(now.count(copy) || Made(copy)) << copy.source << " -> " << copy.destination
                                                       << " was forgotten";
        }
        std::map<int, std::pair<TDateTime, std::string>> newest;  // channel: start, path
        for (const auto& path : Records()) {
            TFileInfo info;
            ASSERT_TRUE(LoadFileInfo(info, path))
                << path << " does not read (" << fs::file_size(*sys::resolvePath(path)) << " bytes)";
            if (path[0] == 'c' && info.Channel < 8 && info.Start >= started &&
                info.Start > newest[info.Channel].first) {
                newest[info.Channel] = {info.Start, path};
            }
        }
        // Records that ran at the moment of death lack at most their last second.
        for (const auto& [channel, record] : newest) {
            const double seconds = (killed - record.first) * SecondsPerDay;
            const double have = static_cast<double>(Sound(record.second).size()) / BytesPerSecond;
            EXPECT_GE(have, seconds - 1.0) << record.second << " lacks " << seconds - have << " s";
        }
    }

    std::string recorder_;
};

TEST_P(SuddenDeath, EveryRecordAndEveryQueuedCopySurvivesSigkill) {
    const int deaths = test::LongForm() ? 200 : 4;
    std::mt19937 random(7000);
    std::uniform_int_distribution<int> moment(200, 4000);  // milliseconds after the start
    std::set<Copy> queued;
    for (int death = 0; death < deaths && !HasFatalFailure(); ++death) {
        SCOPED_TRACE(testing::Message() << "death " << death + 1);
        const TDateTime started = Now();
        test::Child recorder(test::StartProgram(recorder_, home_));
        ASSERT_GT(recorder.pid(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
        const TDateTime killed = Now();
        ASSERT_EQ(::kill(recorder.pid(), SIGKILL), 0);
        ASSERT_EQ(recorder.wait(10s), -1000 - SIGKILL);
        std::set<Copy> now;
        Check(killed, started, queued, now);
        queued = std::move(now);
    }

    // Records that the deaths cut short, whose times are not their own yet.
    std::set<std::string> cut;
    for (const auto& path : Records()) {
        TFileInfo info;
        if (path[0] == 'c' && LoadFileInfo(info, path) && !CheckFileTimes(info)) cut.insert(path);
    }
    const auto finished = [&] {
        return std::all_of(cut.begin(), cut.end(), [](const std::string& path) {
            TFileInfo info;
            return LoadFileInfo(info, path) && CheckFileTimes(info);
        });
    };

    // One orderly run makes what was queued and finishes what was cut short; what it
    // completes at its end waits in the file.
    test::Child recorder(test::StartProgram(recorder_, home_));
    ASSERT_GT(recorder.pid(), 0);
    const auto end = std::chrono::steady_clock::now() + 120s;
    bool made = false;
    while (!made && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(200ms);
        made = std::all_of(queued.begin(), queued.end(), Made) && finished();
    }
    EXPECT_TRUE(made) << "queued copies were not made, or cut records not finished";
    ASSERT_EQ(::kill(recorder.pid(), SIGTERM), 0);
    ASSERT_EQ(recorder.wait(60s), 0);

    // Every record is finished now, and reached both removable disks or waits for them.
    // Written at once, a disk's own piece of a record cut short is finished as well, and the
    // longer piece is the one both keep.
    const auto left = Queued();
    int records = 0;
    const auto finishedAt = [](const std::string& path) {
        TFileInfo info;
        return LoadFileInfo(info, path) && CheckFileTimes(info);
    };
    for (const auto& path : Records()) {
        if (path[0] != 'c') continue;
        ++records;
        EXPECT_TRUE(finishedAt(path)) << path << " was never finished";
        for (const char drive : {'e', 'f'}) {
            Copy copy{path, std::string(1, drive) + path.substr(1)};
            const auto target = sys::resolvePath(copy.destination);
            const bool there = target && fs::exists(*target) && Sound(copy.destination) == Sound(path);
            EXPECT_TRUE(there || left.count(copy)) << path << " never reached " << drive;
            if (there) {
                EXPECT_TRUE(finishedAt(copy.destination)) << copy.destination << " was never finished";
            }
        }
    }
    std::fprintf(stderr, "[ death    ] %d deaths: %d records, %zu of them cut short and finished\n",
                 deaths, records, cut.size());
}

INSTANTIATE_TEST_SUITE_P(Modes, SuddenDeath, ::testing::Values(false, true),
                         [](const auto& p) { return std::string(p.param ? "at_once" : "deferred"); });

}  // namespace
}  // namespace kv
