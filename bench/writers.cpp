// The writer threads after a stall: the time to drain a ten-minute backlog of sixteen
// channels once the hard disk answers again, and the memory the engine holds while a
// removable drive written at once hangs for ten minutes of sound.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"
#include "engine/device.h"
#include "engine/options.h"
#include "engine/sources.h"
#include "engine/strings.h"
#include "engine/sync.h"
#include "engine/writesubsystem.h"
#include "engine/writework.h"
#include "foundation/record.h"
#include "foundation/strings.h"
#include "platform/clock.h"
#include "platform/faults.h"
#include "platform/registry.h"
#include "platform/station.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int Channels = 16;
constexpr unsigned MuLaw = 5;
constexpr std::size_t BytesPerSecond = 8000;
constexpr std::size_t PacketBytes = 512;  // what a board transfer brings one channel

// A station of its own: drive c, and drive e written at once with it.
void Station(const fs::path& home) {
    fs::remove_all(home);
    for (const char* d : {"c", "e"}) fs::create_directories(home / "drives" / d);
    ::setenv("KV7000_HOME", home.c_str(), 1);
    std::ofstream(home / "machine.toml")
        << "[drives.c]\ntype = \"fixed\"\npath = \"drives/c\"\n"
           "[drives.e]\ntype = \"removable\"\npath = \"drives/e\"\n";
    kv::sys::Machine::reload();
    delete kv::ProgramOptions;
    kv::ProgramOptions = new kv::TOptions();
    kv::ProgramOptions->NoLazyWrite = true;
    kv::ProgramOptions->Device[1].CanUse = true;
    kv::ProgramOptions->Device[1].Drives.assign(1, 'e');
}

// The engine's writing part: storage devices, writer threads, sixteen sources.
struct Writers {
    explicit Writers(bool removable) {
        if (!removable) kv::ProgramOptions->Device[1].CanUse = false;
        devices = std::make_unique<kv::TDevice>(*kv::ProgramOptions);
        kv::StorageDevices = devices.get();
        subsystem = std::make_unique<kv::TWriteSubsystem>();
        kv::WriteSubsystem = subsystem.get();
        for (int i = 0; i < Channels; ++i) {
            auto source = std::make_unique<kv::TSourceBase>(i);
            source->Header.Compression = MuLaw;
            source->Header.Channel = static_cast<std::uint8_t>(i);
            source->Header.Start = kv::Now();
            sources.push_back(std::move(source));
        }
    }
    ~Writers() {
        for (auto& s : sources) s->CloseRecord();
        subsystem->Drain();
        sources.clear();
        kv::WriteSubsystem = nullptr;
        subsystem.reset();
        kv::StorageDevices = nullptr;
        devices.reset();
    }
    void Start() {
        for (auto& s : sources) s->StartRecord(s->Header);
    }
    // One packet of sound for every channel.
    void Feed(const std::vector<std::uint8_t>& packet) {
        for (auto& s : sources) s->SplitAndWrite(kv::MakeDataPacket(packet.data(), packet.size()));
    }
    std::unique_ptr<kv::TDevice> devices;
    std::unique_ptr<kv::TWriteSubsystem> subsystem;
    std::vector<std::unique_ptr<kv::TSourceBase>> sources;
};

std::uintmax_t SoundOn(const fs::path& drive) {
    std::uintmax_t bytes = 0;
    for (const auto& f : fs::recursive_directory_iterator(drive)) {
        if (!f.is_regular_file() || f.path().filename().string().rfind(".kv7000", 0) == 0) continue;
        bytes += f.file_size() > kv::HeaderSize ? f.file_size() - kv::HeaderSize : 0;
    }
    return bytes;
}

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path work = argc > 1 ? argv[1] : fs::temp_directory_path() / "kv7000-bench-writers";
    kv::installFoundationStrings();
    kv::installEngineStrings();
    kv::LoadHeaderTextTemplate();
    const std::vector<std::uint8_t> packet(PacketBytes, 0x55);
    int missed = 0;

    // Drive e hangs while it is written at once: ten minutes of sound fed at ten times real
    // time. The hard disk takes it all; e is let go after the lag and holds no more. First,
    // so that the resident memory starts from a fresh heap.
    constexpr int Speed = 10;
    constexpr auto Span = 60s;
    std::size_t peakQueued = 0;
    std::uintmax_t kept = 0, fed = 0;
    long rssBefore = 0, rssPeak = 0;
    bool inError = false;
    {
        Station(work / "hung");
        Writers w(true);
        kv::sys::faults::HoldOperations({.op = std::nullopt, .under = (work / "hung" / "drives" / "e").string()});
        w.Start();
        rssBefore = ResidentKiB();
        const auto start = bench::Clock::now();
        const auto step = std::chrono::duration_cast<bench::Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(PacketBytes) / BytesPerSecond / Speed));
        auto next = start;
        while (bench::Clock::now() - start < Span) {
            w.Feed(packet);
            fed += PacketBytes;
            std::size_t queued = 0;
            for (auto& s : w.sources) queued += static_cast<std::size_t>(s->Writers[1]->QueuedBytes());
            peakQueued = std::max(peakQueued, queued);
            rssPeak = std::max(rssPeak, ResidentKiB());
            next += step;
            std::this_thread::sleep_until(next);
        }
        inError = w.devices->HasError(1);
        w.subsystem->Drain();
        kept = SoundOn(work / "hung" / "drives" / "c");
        kv::sys::faults::Release();
    }
    // The hard disk stops for ten minutes of sound and then answers: the writer finds every
    // channel's backlog at once.
    constexpr std::size_t Backlog = 600 * BytesPerSecond / PacketBytes;  // packets per channel
    double drain = 0;
    std::uintmax_t drained = 0;
    {
        Station(work / "drain");
        Writers w(false);
        kv::sys::faults::HoldOperations({.op = std::nullopt, .under = (work / "drain").string()});
        w.Start();
        for (std::size_t k = 0; k < Backlog; ++k) w.Feed(packet);
        drain = bench::Time([] {
            kv::sys::faults::Release();
            kv::writework::WaitIdle(kv::Infinite);
        });
        drained = SoundOn(work / "drain" / "drives" / "c");
    }
    const std::uintmax_t backlogBytes = Backlog * PacketBytes * Channels;

    // The lag's worth of sound, and the second in which it is found at the latest.
    const std::size_t bound =
        Channels * static_cast<std::size_t>(kv::MaxWriterLag.count() + 1) * BytesPerSecond * Speed;

    std::printf("writers, sixteen mu-law channels\n");
    std::printf("%-52s %12s %12s\n", "figure", "measured", "target");
    std::printf("%-52s %10.2f s %12s\n", "drain of a ten-minute backlog after the disk stalled", drain, "< 1 s");
    std::printf("%-52s %11.1f%% %12s\n", "  sound on the disk, of the backlog",
                100.0 * static_cast<double>(drained) / static_cast<double>(backlogBytes), "100%");
    std::printf("%-52s %12s %12s\n", "hung drive e written at once, 10 min of sound at 10x", "", "");
    std::printf("%-52s %12s %12s\n", "  e put in error", inError ? "yes" : "no", "yes");
    std::printf("%-52s %9zu KiB %8zu KiB\n", "  most sound queued for e at once", peakQueued / 1024, bound / 1024);
    std::printf("%-52s %9ld KiB %12s\n", "  resident memory grown meanwhile, at most", rssPeak - rssBefore,
                "(the same)");
    std::printf("%-52s %11.1f%% %12s\n", "  sound on the hard disk, of what was fed",
                100.0 * static_cast<double>(kept) / static_cast<double>(fed * Channels), "100%");
    if (drain >= 1.0 || drained != backlogBytes || !inError || peakQueued > bound ||
        kept != fed * Channels) {
        missed = 1;
    }
    delete kv::ProgramOptions;
    fs::remove_all(work);
    return missed;
}
