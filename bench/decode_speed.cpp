// Whole-process speed of Transwav against its peers on an hour of speech: ffmpeg for the
// G.726 formats, sox for mu-law. The programs take turns a few times; the best time of each
// counts. Prints each ratio beside its target, and Transwav's peak memory.
//
//   decode_speed <Transwav> <speech: 8000 Hz s16le mono> <work folder> [hours] [runs]
#include <spandsp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench.h"
#include "foundation/record.h"

namespace {

void WriteFile(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Codes of the given format for the speech repeated to the length asked for.
std::vector<std::uint8_t> Encode(int compression, const std::vector<std::int16_t>& speech,
                                 std::size_t samples) {
    std::vector<std::uint8_t> codes;
    codes.reserve(samples);
    std::vector<std::uint8_t> chunk(speech.size());
    g726_state_t* g726 = nullptr;
    if (compression != 5)
        g726 = g726_init(nullptr, compression == 4 ? 32000 : 16000, G726_ENCODING_LINEAR,
                         G726_PACKING_RIGHT);
    for (std::size_t done = 0; done < samples; done += speech.size()) {
        const auto n = static_cast<int>(std::min(speech.size(), samples - done));
        int bytes = n;
        if (g726)
            bytes = g726_encode(g726, chunk.data(), speech.data(), n);
        else
            for (int k = 0; k < n; ++k)
                chunk[static_cast<std::size_t>(k)] =
                    linear_to_ulaw(speech[static_cast<std::size_t>(k)]);
        codes.insert(codes.end(), chunk.begin(), chunk.begin() + bytes);
    }
    if (g726) g726_free(g726);
    return codes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: decode_speed <Transwav> <speech.raw> <work folder> [hours] [runs]\n");
        return 2;
    }
    const std::string transwav = argv[1];
    const std::filesystem::path work = argv[3];
    const double hours = argc > 4 ? std::atof(argv[4]) : 1.0;
    const int runs = argc > 5 ? std::atoi(argv[5]) : 3;

    const auto speech = bench::ReadSpeech(argv[2]);
    std::filesystem::create_directories(work);
    const auto samples = static_cast<std::size_t>(hours * 3600 * 8000);

    struct Case {
        int compression;
        double target;
    };
    std::printf("%.2f h of speech, best of %d runs, whole process\n", hours, runs);
    std::printf("%-8s %10s %10s %8s %8s %10s\n", "format", "Transwav", "peer", "ratio", "target",
                "max RSS");
    bool met = true;
    for (auto c : {Case{4, 1.25}, Case{5, 1.5}, Case{6, 1.25}}) {
        const auto codesPath = work / ("codes" + std::to_string(c.compression) + ".raw");
        const auto recordPath = work / ("record" + std::to_string(c.compression) + ".0101");
        {
            const auto codes = Encode(c.compression, speech, samples);
            WriteFile(codesPath, codes);
            kv::TFileInfo info;
            info.Compression = static_cast<std::uint8_t>(c.compression);
            std::vector<std::uint8_t> header(kv::HeaderSize);
            kv::BuildHeader(info, header.data());
            std::ofstream out(recordPath, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(header.data()),
                      static_cast<std::streamsize>(header.size()));
            out.write(reinterpret_cast<const char*>(codes.data()),
                      static_cast<std::streamsize>(codes.size()));
        }

        const auto peerOut = (work / "peer.wav").string();
        std::vector<std::string> peer;
        if (c.compression == 5)
            peer = {"sox",  "-t", "ul", "-r",
                    "8000", "-c", "1",  codesPath.string(),
                    "-b",   "16", "-e", "signed-integer",
                    peerOut};
        else
            peer = {"ffmpeg", "-v",     "error",      "-y",
                    "-f",     "g726le", "-code_size", c.compression == 4 ? "4" : "2",
                    "-ar",    "8000",   "-i",         codesPath.string(),
                    peerOut};

        const auto [ours, theirs] =
            bench::BestOf(runs, [&] { return bench::MustTimeProgram({transwav, recordPath.string()}); },
                          [&] { return bench::MustTimeProgram(peer); });
        // Peak memory from a run of its own under time(1): a child spawned from this process
        // would count the pages it shared with it until its exec.
        const auto rssPath = (work / "rss.txt").string();
        bench::MustTimeProgram({"/usr/bin/time", "-f", "%M", "-o", rssPath, transwav, recordPath.string()});
        long maxRssKiB = 0;  // of the program, not of this process
        std::ifstream(rssPath) >> maxRssKiB;
        const double ratio = theirs / ours;
        const bool ok = ratio >= c.target && maxRssKiB < 16 * 1024;
        met = met && ok;
        std::printf("%-8d %9.3fs %9.3fs %7.2fx %7.2fx %7ld KiB  %s (peer: %s)\n", c.compression,
                    ours, theirs, ratio, c.target, maxRssKiB, ok ? "ok" : "MISSED", peer[0].c_str());
        std::filesystem::remove(codesPath);
        std::filesystem::remove(recordPath);
        std::filesystem::remove(recordPath.parent_path() /
                                ("record" + std::to_string(c.compression) + ".wav"));
        std::filesystem::remove(peerOut);
    }
    std::printf("memory target: under 16384 KiB resident\n");
    return met ? 0 : 1;
}
