// Sixteen mu-law channels recorded from simulated boards: at fifty times real time with no
// byte lost on a board, and at real time with the engine's processor share and how far the
// disk lags behind the boards.
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bench.h"
#include "engine/engine.h"
#include "engine/mainthread.h"
#include "engine/options.h"
#include "engine/strings.h"
#include "foundation/record.h"
#include "foundation/strings.h"
#include "platform/registry.h"
#include "platform/station.h"
#include "simulator/simulated_bus.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void Station(const fs::path& home) {
    fs::remove_all(home);
    fs::create_directories(home / "drives" / "c");
    ::setenv("KV7000_HOME", home.c_str(), 1);
    std::ofstream(home / "machine.toml") << "[drives.c]\ntype = \"fixed\"\npath = \"drives/c\"\n";
    kv::sys::Machine::reload();
    auto& r = kv::sys::Registry::instance();
    const std::string key = kv::RecorderKey;
    r.writeInt(key, "NumberOfBoards", 4);
    r.writeInt(key + "\\DeviceMO1", "CanUse", 0);
    r.writeInt(key + "\\DeviceMO2", "CanUse", 0);
    for (int b = 0; b < 4; ++b) {
        const auto board = key + "\\Board" + std::to_string(b);
        r.writeInt(board, "CompressionMethod", 5);
        for (int c = 0; c < 4; ++c) {
            r.writeInt(board + "\\Channel" + std::to_string(c), "StartByLevel", 0);
            r.writeInt(board + "\\Channel" + std::to_string(c), "SplitFiles", 0);
        }
    }
    delete kv::ProgramOptions;
    kv::ProgramOptions = new kv::TOptions();
}

// Sound bytes on disk, per record file.
std::vector<std::uintmax_t> OnDisk(const fs::path& drive) {
    std::vector<std::uintmax_t> sizes;
    for (const auto& folder : fs::directory_iterator(drive)) {
        if (!folder.is_directory()) continue;
        for (const auto& file : fs::directory_iterator(folder)) {
            if (file.path().filename().string().rfind(".kv7000", 0) == 0) continue;
            const auto size = file.file_size();
            sizes.push_back(size > kv::HeaderSize ? size - kv::HeaderSize : 0);
        }
    }
    return sizes;
}

std::uint64_t Lost(kv::sim::SimulatedBus& bus) {
    std::uint64_t lost = 0;
    for (int b = 0; b < 4; ++b) lost += bus.board(b).lostBytes();
    return lost;
}

// The simulator with the least reader there can be: its own share of the processor.
double SimulatorAlone(std::chrono::seconds span) {
    kv::sim::SimulatedBus bus({.boards = 4, .speed = 1, .speech = true});
    auto devices = bus.open(kv::usb::BoardVendor, kv::usb::BoardProduct, 4, nullptr);
    struct Reader {
        std::unique_ptr<kv::usb::Transfer> transfer;
        std::vector<std::uint8_t> buffer;
    };
    std::vector<Reader> readers;
    for (auto& d : devices) {
        for (auto [ep, n] : {std::pair{kv::usb::EpStatus, 1024}, std::pair{kv::usb::EpData, 2048}}) {
            Reader r{d->makeTransfer(ep), std::vector<std::uint8_t>(static_cast<std::size_t>(n))};
            r.transfer->submit(r.buffer.data(), r.buffer.size());
            readers.push_back(std::move(r));
        }
    }
    const double cpu0 = CpuSeconds();
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        std::vector<pollfd> fds;
        for (auto& r : readers) fds.push_back({r.transfer->eventDescriptor(), POLLIN, 0});
        ::poll(fds.data(), fds.size(), 20);
        for (std::size_t i = 0; i < readers.size(); ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            if (readers[i].transfer->reap(0ms)) {
                readers[i].transfer->submit(readers[i].buffer.data(), readers[i].buffer.size());
            }
        }
    }
    return (CpuSeconds() - cpu0) / static_cast<double>(span.count());
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path work = argc > 1 ? argv[1] : fs::temp_directory_path() / "kv7000-bench-recording";
    kv::installFoundationStrings();
    kv::installEngineStrings();
    kv::LoadHeaderTextTemplate();
    // What an earlier bench left for the disk is written first: the figures are this engine's.
    ::sync();

    // Fifty times real time, written through to the disk.
    Station(work / "fast");
    double fastSeconds = 0;
    std::uint64_t fastLost = 0;
    std::uintmax_t fastBytes = 0;
    {
        kv::sim::SimulatedBus bus({.boards = 4, .speed = 50, .speech = true});
        fastSeconds = bench::Time([&] {
            kv::TEngine engine(bus, nullptr, nullptr);
            while (bus.board(3).boardTime() < 300) std::this_thread::sleep_for(10ms);
            fastLost = Lost(bus);
        });
        for (auto s : OnDisk(work / "fast" / "drives" / "c")) fastBytes += s;
    }

    // Real time: the processor share and the disk's lag behind the boards.
    Station(work / "real");
    constexpr auto Span = 20s;
    double total = 0, lag = 0;
    std::uint64_t realLost = 0;
    {
        kv::sim::SimulatedBus bus({.boards = 4, .speed = 1, .speech = true});
        kv::TEngine engine(bus, nullptr, nullptr);
        while (bus.board(3).boardTime() < 2) std::this_thread::sleep_for(10ms);
        const double cpu0 = CpuSeconds();
        const auto end = std::chrono::steady_clock::now() + Span;
        while (std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(100ms);
            const double produced = bus.board(0).boardTime();
            for (auto s : OnDisk(work / "real" / "drives" / "c")) {
                lag = std::max(lag, produced - static_cast<double>(s) / 8000.0);
            }
        }
        total = (CpuSeconds() - cpu0) / static_cast<double>(Span.count());
        realLost = Lost(bus);
    }
    const double simulator = SimulatorAlone(Span);
    const double engineShare = std::max(0.0, total - simulator);
    std::ofstream(work.parent_path() / "simulator-share") << simulator * 100 << "\n";

    // A main thread that never comes back: the alert and GUI threads wait for it, the sound
    // does not.
    Station(work / "blocked");
    double blockedLag = 0;
    std::uint64_t blockedLost = 0;
    {
        struct NoWindow : kv::AlertSink, kv::GuiSink {
            void OnAlert(const std::string&, std::int8_t) override {}
            void DeliverMessage(const kv::TGUIMessage&) override {}
        } window;
        kv::sim::SimulatedBus bus({.boards = 4, .speed = 1, .speech = true});
        kv::TEngine engine(bus, &window, &window);
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(100ms);  // nothing handed to this thread is run
            const double produced = bus.board(0).boardTime();
            for (auto s : OnDisk(work / "blocked" / "drives" / "c")) {
                if (produced > 3) blockedLag = std::max(blockedLag, produced - static_cast<double>(s) / 8000.0);
            }
        }
        blockedLost = Lost(bus);
        kv::mainthread::Shutdown();  // lets the waiting threads go so that the engine can end
    }
    kv::mainthread::Reopen();

    std::printf("recording, sixteen mu-law channels on four simulated boards\n");
    std::printf("%-44s %12s %12s\n", "figure", "measured", "target");
    std::printf("%-44s %11.1f s %12s\n", "300 s of sound at 50x, start to end", fastSeconds,
                "");
    std::printf("%-44s %12llu %12s\n", "bytes lost on the boards at 50x",
                static_cast<unsigned long long>(fastLost), "0");
    std::printf("%-44s %11.1f%% %12s\n", "bytes on disk at 50x, of 16 x 300 s",
                100.0 * static_cast<double>(fastBytes) / (16.0 * 300 * 8000), "~100%");
    std::printf("%-44s %11.2f%% %12s\n", "engine, of one core, at real time", engineShare * 100, "< 2%");
    std::printf("%-44s %11.2f%% %12s\n", "  (whole process, simulator included)", total * 100, "");
    std::printf("%-44s %11.2f%% %12s\n", "  (simulator with a bare reader)", simulator * 100, "");
    std::printf("%-44s %11.2f s %12s\n", "disk behind the boards, at most", lag, "< 1 s");
    std::printf("%-44s %12llu %12s\n", "bytes lost on the boards at real time",
                static_cast<unsigned long long>(realLost), "0");
    std::printf("%-44s %12llu %12s\n", "bytes lost, main thread blocked for 10 s",
                static_cast<unsigned long long>(blockedLost), "0");
    std::printf("%-44s %11.2f s %12s\n", "  disk behind the boards meanwhile, at most", blockedLag,
                "< 1 s");
    delete kv::ProgramOptions;
    fs::remove_all(work);
    return 0;
}
