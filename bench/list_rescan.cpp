// The record list over a large archive: a rescan of 100,000 records in 50 folders with a warm
// cache beside `find` listing the same tree, sorting by every key, selecting all, and the
// same at 10,000 records to show the time grows in proportion. A rescan must open no record:
// every open of the process is counted while it runs.
//   list_rescan <work folder>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench.h"
#include "record_opens.h"
#include "controls/filefindlistview.h"
#include "controls/strings.h"
#include "foundation/names.h"
#include "foundation/record.h"
#include "platform/station.h"

namespace {

using bench::Median;

// Records of a few bytes with their file times stored, so that every item is consistent.
void BuildTree(const std::filesystem::path& drive, int records, int folders) {
    std::filesystem::remove_all(drive);
    std::filesystem::create_directories(drive);
    const int perFolder = records / folders;
    kv::TFileInfo info;
    info.MachineID = 1;
    info.ChannelName = "Канал";
    info.DaysToKeep = 30;
    info.Compression = 5;
    const kv::TDateTime day = kv::encodeDateTime({2004, 3, 15, 0, 0, 0, 0}).value();
    for (int f = 0; f < folders; ++f) {
        const kv::TDateTime hour = day + f / 24.0;
        const std::string folderName = kv::HourFolderName(hour);
        std::filesystem::create_directories(drive / folderName);
        for (int r = 0; r < perFolder; ++r) {
            info.Channel = r % 16;
            info.Start = hour + (r / 16) * kv::OneSecond;  // a second per 16 channels
            info.DataType = (r % 3 == 0) ? 1 : 0;
            info.Comment = (r % 7 == 0) ? "примечание" : "";
            std::uint8_t header[kv::HeaderSize];
            kv::BuildHeader(info, header);
            const std::string name = kv::RecordFileName(info);
            {
                std::ofstream out(drive / folderName / name, std::ios::binary);
                out.write(reinterpret_cast<const char*>(header), kv::HeaderSize);
                out.write("\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f", 8);
            }
            kv::StoreFileTimes(info, "c:\\" + folderName + "\\" + name);
        }
    }
}

double FindTime(const std::filesystem::path& drive, int runs) {
    const std::string root = drive.string();
    return Median(runs, [&] { bench::TimeProgram({"find", root, "-printf", "%s %T@ %p\\n"}); });
}

struct Figures {
    int records = 0;
    double rescan = 0, find = 0, sortWorst = 0, selectAll = 0;
    long opens = 0;
};

Figures Measure(const std::filesystem::path& drive, int records, int runs) {
    BuildTree(drive, records, 50);
    Figures f;
    f.records = records;
    kv::TFileFindListView list;
    list.resize(800, 600);
    list.show();
    list.SetDriveString("c");  // warms the cache
    QApplication::processEvents();

    bench::WatchRecordOpens();
    f.rescan = Median(runs, [&] {
        list.Rescan();
        QApplication::processEvents();  // the view lays out the new rows
    });
    f.opens = bench::StopWatchingRecordOpens().total;
    f.find = FindTime(drive, runs);
    if (list.ItemCount() != records)
        std::fprintf(stderr, "list_rescan: %d records listed of %d\n", list.ItemCount(), records);

    for (int key = 1; key < kv::SortKeyCount; ++key) {
        for (bool reversed : {false, true}) {
            f.sortWorst = std::max(f.sortWorst, bench::Time([&] {
                list.SetSortReversed(reversed);
                list.SetSortKey(static_cast<kv::SortKey>(key));
                QApplication::processEvents();
            }));
        }
    }
    list.SetSortKey(kv::SortKey::Time);
    f.selectAll = Median(runs, [&] {
        list.SelectRow(-1);
        list.SelectAll();
        QApplication::processEvents();
    });
    if (list.SelectedCount() != records) std::fprintf(stderr, "list_rescan: select all missed records\n");
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: list_rescan <work folder>\n");
        return 2;
    }
    const std::filesystem::path work = std::filesystem::absolute(argv[1]);
    std::filesystem::create_directories(work);
    ::setenv("KV7000_HOME", work.c_str(), 1);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kv::installControlsStrings();
    kv::sys::Machine::reload();
    const auto drive = work / "drives" / "c";

    const int runs = 5;
    const Figures small = Measure(drive, 10'000, runs);
    const Figures large = Measure(drive, 100'000, runs);
    std::filesystem::remove_all(drive);

    std::printf("Record list, %d records in 50 folders, warm cache (median of %d):\n", large.records, runs);
    std::printf("  rescan              %7.3f s   target <= %.3f s (2 x find), aim %.3f s   peer find %.3f s   ratio %.2f\n",
                large.rescan, 2 * large.find, large.find, large.find, large.rescan / large.find);
    std::printf("  records opened      %7ld     target 0\n", large.opens + small.opens);
    std::printf("  sort, slowest key   %7.3f s   target < 0.100 s\n", large.sortWorst);
    std::printf("  select all          %7.3f s   target < 0.100 s\n", large.selectAll);
    std::printf("  at %d records: rescan %.3f s (find %.3f s), sort %.3f s, select all %.3f s\n",
                small.records, small.rescan, small.find, small.sortWorst, small.selectAll);
    const double perRecordSmall = small.rescan / small.records, perRecordLarge = large.rescan / large.records;
    std::printf("  rescan per record   %7.2f us at 10,000, %.2f us at 100,000   target: in proportion (ratio %.2f)\n",
                perRecordSmall * 1e6, perRecordLarge * 1e6, perRecordLarge / perRecordSmall);
    const bool ok = large.rescan <= 2 * large.find && large.opens + small.opens == 0 &&
                    large.sortWorst < 0.1 && large.selectAll < 0.1;
    std::printf("  %s\n", ok ? "all targets met" : "TARGET MISSED");
    return ok ? 0 : 1;
}
