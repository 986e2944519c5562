// The Mixer's engine against its targets: loading a record beside Transwav on the same record,
// sixteen channels mixed against real time, two thousand short records loaded under the usual
// limit of open files, and the memory a load takes for a short and a long record.
//
//   mixer_engine <Transwav> <speech: 8000 Hz s16le mono> <work folder> [hours] [runs]
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench.h"
#include "foundation/record.h"
#include "foundation/strings.h"
#include "mixer/core/mixer.h"
#include "mixer/core/strings.h"
#include "platform/station.h"
#include "simulator/codec.h"

namespace fs = std::filesystem;
using namespace kv;
using namespace kv::mixer;

namespace {

// Peak resident memory of this process since the last reset, in KiB.
long PeakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
}
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::size_t OpenDescriptors() {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

struct QuietUi : TMixerUi {
    int failures = 0;
    void ShowMessage(const std::string& text, const std::string&, Icon) override {
        ++failures;
        std::fprintf(stderr, "mixer: %s\n", text.c_str());
    }
    void ShowPlaybackWarning(Device) override {}
    int Ask8x2Version() override { return -1; }
    void BeginProgress(const std::string&, std::int64_t) override {}
    bool Progress(std::int64_t) override { return true; }
    void EndProgress() override {}
};

// A record of the speech repeated to the given length, coded in a compression.
std::string WriteRecord(const fs::path& path, int compression, const std::vector<std::int16_t>& speech,
                        double seconds, TDateTime start, int channel) {
    sim::ChannelCodec codec(compression);
    std::vector<std::uint8_t> codes;
    const auto samples = static_cast<std::size_t>(seconds * 8000);
    for (std::size_t done = 0; done < samples; done += speech.size()) {
        std::size_t n = std::min(speech.size(), samples - done);
        n -= n % static_cast<std::size_t>(codec.samplesPerByte());
        codec.encode(speech.data(), n, codes);
    }
    TFileInfo info;
    info.Compression = static_cast<std::uint8_t>(compression);
    info.Start = start;
    info.MachineID = 1;
    info.Channel = channel;
    std::vector<std::uint8_t> header(HeaderSize);
    BuildHeader(info, header.data());
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    out.write(reinterpret_cast<const char*>(codes.data()), static_cast<std::streamsize>(codes.size()));
    return path.string();
}

double LoadOnce(QuietUi& ui, const std::string& record) {
    TPCMFile file(ui);
    return bench::Time([&] {
        if (!file.LoadRecord(record)) std::exit(2);
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: mixer_engine <Transwav> <speech.raw> <work folder> [hours] [runs]\n");
        return 2;
    }
    const std::string transwav = argv[1];
    const fs::path work = fs::absolute(argv[3]);
    const double hours = argc > 4 ? std::atof(argv[4]) : 0.25;
    const int runs = argc > 5 ? std::atoi(argv[5]) : 3;

    const auto speech = bench::ReadSpeech(argv[2]);
    // A station of its own: the temporary files go to its drive c.
    fs::create_directories(work / "drives" / "c");
    ::setenv("KV7000_HOME", work.c_str(), 1);
    sys::Machine::reload();
    installFoundationStrings();
    installMixerCoreStrings();
    const fs::path records = work / "drives" / "c" / "records";
    const TDateTime day = 38061.5;
    QuietUi ui;
    bool met = true;

    // Loading beside Transwav: decoding the same record, the best of a few runs each.
    std::printf("%.2f h of speech, best of %d runs\n", hours, runs);
    std::printf("%-8s %10s %10s %8s %8s\n", "format", "load", "Transwav", "ratio", "target");
    for (int compression : {4, 5, 6}) {
        const auto record = WriteRecord(records / ("0315_1405" + std::to_string(compression) + "0.0101"),
                                        compression, speech, hours * 3600, day, 1);
        const auto [ours, theirs] = bench::BestOf(runs, [&] { return LoadOnce(ui, record); },
                                                  [&] { return bench::MustTimeProgram({transwav, record}); });
        const double ratio = ours / theirs;
        const bool ok = ratio <= 1.5;
        met = met && ok;
        std::printf("%-8d %9.3fs %9.3fs %7.2fx %7s   %s\n", compression, ours, theirs, ratio, "<=1.50x",
                    ok ? "ok" : "MISSED");
        fs::remove(record);
        fs::remove(fs::path(record).replace_extension(".wav"));
    }

    // Memory of a load does not follow the record's length.
    {
        long peaks[2] = {};
        const double lengths[2] = {600, 3600};
        for (int k = 0; k < 2; ++k) {
            const auto record = WriteRecord(records / "0315_140509.0101", 5, speech, lengths[k], day, 1);
            ResetPeak();
            const long before = PeakKiB();
            LoadOnce(ui, record);
            peaks[k] = PeakKiB() - before;
            fs::remove(record);
        }
        const long growth = peaks[1] - peaks[0];
        const bool ok = growth < 1024;
        met = met && ok;
        std::printf("\nload memory: %ld KiB for 10 min, %ld KiB for 60 min: grows %ld KiB (target < 1024)   %s\n",
                    peaks[0], peaks[1], growth, ok ? "ok" : "MISSED");
    }

    // Sixteen channels of a minute each, mixed block by block as the timer does.
    {
        TMixer engine(ui, TMixerOutputs{"null", nullptr, nullptr});
        for (int c = 0; c < 16; ++c) {
            const auto name = "0315_1405" + std::to_string(10 + c) + ".01" + (c < 10 ? "0" : "") + std::to_string(c);
            if (!engine.AddFile(WriteRecord(records / "mix" / name, 5, speech, 60, day, c))) return 2;
        }
        for (int c = 0; c < engine.ChannelCount(); ++c) engine.Channel(c).SetGain(c % 3 - 1);
        const auto [best] = bench::BestOf(runs, [&] {
            engine.SetPosition(engine.SpanStart());
            TMixBlock mix{};
            TSampleBlock out{};
            return bench::Time([&] {
                for (std::size_t block = 0; block < 60 * 8; ++block) {
                    mix.fill(0);
                    for (int c = 0; c < engine.ChannelCount(); ++c) engine.Channel(c).MixInto(mix);
                    ConvertBlock(mix, engine.ChannelCount(), out);
                }
            });
        });
        const double speed = 60 / best;
        const bool ok = engine.ChannelCount() == 16 && speed >= 100;
        met = met && ok;
        std::printf("\nmix: %d channels, 60 s in %.4f s: %.0fx real time (target >= 100x)   %s\n",
                    engine.ChannelCount(), best, speed, ok ? "ok" : "MISSED");
    }

    // Two thousand records of two seconds, under the common limit of 1024 open files.
    {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 1024);
        ::setrlimit(RLIMIT_NOFILE, &limit);
        std::vector<std::string> names;
        for (int k = 0; k < 2000; ++k) {
            names.push_back(WriteRecord(records / "many" / (std::to_string(k) + ".0101"), 5, speech, 2,
                                        day + k * 3 * OneSecond, k % 4));
        }
        TMixer engine(ui, TMixerOutputs{"null", nullptr, nullptr});
        ResetPeak();
        const long before = PeakKiB();
        int loaded = 0;
        const double seconds = bench::Time([&] {
            for (const auto& name : names) loaded += engine.AddFile(name) ? 1 : 0;
        });
        const bool ok = loaded == 2000;
        met = met && ok;
        std::printf("\n2000 records: %d loaded in %.2f s (%.1f ms each), %zu files open, %ld KiB more, "
                    "open-file limit %llu   %s\n",
                    loaded, seconds, seconds / 2000 * 1000, OpenDescriptors(), PeakKiB() - before,
                    static_cast<unsigned long long>(limit.rlim_cur), ok ? "ok" : "MISSED");
    }
    fs::remove_all(records);
    return met ? 0 : 1;
}
