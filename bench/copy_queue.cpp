// The deferred copy queue's two speed targets: a queue of 10,000 operations is restored
// within two seconds, and queueing never waits for the disk (Add takes no longer while every
// record write of the queue file is slow).
//
//   copy_queue [station folder]      (a fresh folder of its own by default)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"
#include "engine/device.h"
#include "engine/options.h"
#include "engine/strings.h"
#include "engine/threadcopy.h"
#include "platform/station.h"

namespace {

namespace fs = std::filesystem;

constexpr int Operations = 10000;
constexpr double RestoreTargetSeconds = 2.0;
constexpr auto SlowWrite = std::chrono::milliseconds(5);


std::string Path(int i, char drive) {
    char name[64];
    std::snprintf(name, sizeof name, "%c:\\2004.03.15  14.05\\0315_14%04d.0103", drive, i);
    return name;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path home = argc > 1 ? fs::path(argv[1])
                                   : fs::temp_directory_path() / ("kv7000-copy-queue-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home / "drives" / "c");
    ::setenv("KV7000_HOME", home.c_str(), 1);
    {
        std::ofstream machine(home / "machine.toml");
        machine << "[drives.c]\npath = \"drives/c\"\n[drives.e]\ntype = \"removable\"\npath = \"drives/e\"\n";
    }
    kv::sys::Machine::reload();
    kv::installEngineStrings();
    // No storage device owns e: every copy is held at once, and no file is touched.
    kv::TOptions options;
    kv::TDevice devices(options);
    kv::StorageDevices = &devices;

    {
        std::ofstream file(home / "CopyLeft.dat", std::ios::binary);
        for (int i = 0; i < Operations; ++i) {
            const kv::TCopyOperation operation(Path(i, 'c'), Path(i, 'e'));
            file.write(reinterpret_cast<const char*>(&operation), sizeof operation);
        }
    }
    std::unique_ptr<kv::TThreadCopy> copies;
    const double restore = bench::Time([&] {
        copies = std::make_unique<kv::TThreadCopy>();
        while (!kv::CopyQueueLoaded) std::this_thread::sleep_for(std::chrono::microseconds(100));
    });
    copies.reset();

    // A slow disk: every record write of the queue file waits 5 ms before it starts.
    std::remove((home / "CopyLeft.dat").c_str());
    kv::CopyQueueLoaded = false;
    kv::CopyQueueHooks hooks;
    hooks.beforeRecordWrite = [] { std::this_thread::sleep_for(SlowWrite); };
    copies = std::make_unique<kv::TThreadCopy>(hooks);
    while (!kv::CopyQueueLoaded) std::this_thread::sleep_for(std::chrono::microseconds(100));
    constexpr int Adds = 500;
    std::vector<double> latency;
    for (int i = 0; i < Adds; ++i) {
        latency.push_back(bench::Time([&] { copies->AddCopy(Path(i, 'c'), Path(i, 'e')); }) * 1e6);
    }
    const double drain = bench::Time([&] { copies->FlushQueueFile(); });
    copies.reset();
    kv::StorageDevices = nullptr;
    std::sort(latency.begin(), latency.end());
    const double median = latency[latency.size() / 2], p99 = latency[latency.size() * 99 / 100],
                 worst = latency.back();
    const double slowUs = std::chrono::duration<double, std::micro>(SlowWrite).count();

    std::printf("%-40s %12s %12s\n", "figure", "measured", "target");
    std::printf("%-40s %11.3fs %11.3fs  %s\n", "restore of 10000 operations", restore, RestoreTargetSeconds,
                restore <= RestoreTargetSeconds ? "ok" : "MISSED");
    std::printf("%-40s %10.1fus %10.1fus  %s\n", "Add, median, record write 5 ms", median, slowUs,
                median < slowUs ? "ok" : "MISSED");
    std::printf("%-40s %10.1fus %10.1fus  %s\n", "Add, 99th percentile", p99, slowUs, p99 < slowUs ? "ok" : "MISSED");
    std::printf("%-40s %10.1fus %10.1fus  %s\n", "Add, worst", worst, slowUs, worst < slowUs ? "ok" : "MISSED");
    std::printf("%-40s %11.3fs %12s  (the writer's backlog, %d records)\n", "queue file written after the Adds",
                drain, "-", Adds);
    fs::remove_all(home);
    return restore <= RestoreTargetSeconds && p99 < slowUs ? 0 : 1;
}
