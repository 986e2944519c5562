// The start-up search for records that a kill cut short, on a full archive: 100,000 finished
// records in 50 folders, 100 of them cut short, with a warm cache, beside `find` listing the
// same tree. The search must open no record but the cut ones: every open of a record by the
// process is noted while it runs.
//   cut_records <work folder>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "bench.h"
#include "record_opens.h"
#include "engine/cutrecords.h"
#include "engine/options.h"
#include "foundation/names.h"
#include "foundation/record.h"
#include "platform/filesystem.h"
#include "platform/station.h"

namespace {

using bench::Median;

constexpr int Records = 100'000;
constexpr int Folders = 50;
constexpr int Cut = 100;
constexpr kv::sys::FileTime Hour = 3600ULL * 10'000'000;

// Finished records of a few bytes; every Records / Cut-th one is the station path of a
// record that a kill will cut short.
std::vector<std::string> BuildTree(const std::filesystem::path& drive) {
    std::filesystem::remove_all(drive);
    std::filesystem::create_directories(drive);
    std::vector<std::string> cut;
    const int perFolder = Records / Folders;
    kv::TFileInfo info;
    info.MachineID = 1;
    info.ChannelName = "Канал";
    info.DaysToKeep = 30;
    info.Compression = 5;
    const kv::TDateTime day = kv::encodeDateTime({2026, 12, 1, 0, 0, 0, 0}).value();
    for (int f = 0; f < Folders; ++f) {
        const kv::TDateTime hour = day + f / 24.0;
        const std::string folderName = kv::HourFolderName(hour);
        std::filesystem::create_directories(drive / folderName);
        for (int r = 0; r < perFolder; ++r) {
            info.Channel = r % 16;
            info.Start = hour + (r / 16) * kv::OneSecond;
            std::uint8_t header[kv::HeaderSize];
            kv::BuildHeader(info, header);
            const std::string name = kv::RecordFileName(info);
            {
                std::ofstream out(drive / folderName / name, std::ios::binary);
                out.write(reinterpret_cast<const char*>(header), kv::HeaderSize);
                out.write("\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f", 8);
            }
            const std::string path = "c:\\" + folderName + "\\" + name;
            if ((f * perFolder + r) % (Records / Cut) == 0) {
                cut.push_back(path);
            } else {
                kv::StoreFileTimes(info, path);
            }
        }
    }
    return cut;
}

// As a kill leaves them: the moment their writing stopped, an hour ago, in both times.
void CutShort(const std::vector<std::string>& cut) {
    const kv::sys::FileTime killed = kv::FileSystemNow() - Hour;
    for (const auto& path : cut) kv::sys::setFileTimes(path, &killed, nullptr, &killed);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: cut_records <work folder>\n");
        return 2;
    }
    const std::filesystem::path work = std::filesystem::absolute(argv[1]);
    std::filesystem::create_directories(work);
    ::setenv("KV7000_HOME", work.c_str(), 1);
    kv::sys::Machine::reload();
    const auto drive = work / "drives" / "c";
    const auto cut = BuildTree(drive);
    kv::TOptions options;
    options.Device[0].Drives = "c";

    const int runs = 5;
    kv::CutRecordsResult result;
    kv::FinishCutRecords(options, kv::FileSystemNow());  // warms the cache, finishes the cut ones
    const double none = Median(runs, [&] { result = kv::FinishCutRecords(options, kv::FileSystemNow()); });
    const int foundNone = result.Found;
    std::vector<double> times;
    std::size_t openedMost = 0, openedFewest = Records;
    int finishedFewest = Cut;
    for (int k = 0; k < runs; ++k) {
        CutShort(cut);
        bench::WatchRecordOpens();
        times.push_back(bench::Time([&] { result = kv::FinishCutRecords(options, kv::FileSystemNow()); }));
        const auto seen = bench::StopWatchingRecordOpens();
        openedMost = std::max(openedMost, seen.distinct);
        openedFewest = std::min(openedFewest, seen.distinct);
        finishedFewest = std::min(finishedFewest, result.Finished);
    }
    std::sort(times.begin(), times.end());
    const double withCut = times[times.size() / 2];
    const double find = Median(runs, [&] {
        bench::MustTimeProgram({"find", drive.string(), "-printf", "%s %T@ %p\\n"});
    });
    std::filesystem::remove_all(drive);

    std::printf("Search for records cut short at start, %d records in %d folders, warm cache (median of %d):\n",
                Records, Folders, runs);
    std::printf("  %d cut short        %7.3f s   target <= %.3f s (2 x find)   peer find %.3f s   ratio %.2f\n",
                Cut, withCut, 2 * find, find, withCut / find);
    std::printf("  none cut short      %7.3f s   target <= %.3f s (2 x find)   ratio %.2f\n", none, 2 * find,
                none / find);
    std::printf("  records opened      %7zu to %zu   target %d (the cut ones)\n", openedFewest, openedMost, Cut);
    std::printf("  finished            %7d     target %d; found with none cut short %d, target 0\n",
                finishedFewest, Cut, foundNone);
    const bool ok = withCut <= 2 * find && none <= 2 * find && openedFewest == Cut && openedMost == Cut &&
                    finishedFewest == Cut && foundNone == 0;
    std::printf("  %s\n", ok ? "all targets met" : "TARGET MISSED");
    return ok ? 0 : 1;
}
