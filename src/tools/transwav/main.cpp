// Transwav: converts one record file into a WAV file beside it, from the command line.
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <string>

#include "foundation/exceptions.h"
#include "foundation/wavefile.h"
#include "platform/errors.h"

namespace {

// The WAV file takes the record's name with its extension replaced, or ".wav" appended.
std::string TargetName(const std::string& source) {
    const auto slash = source.find_last_of("/\\:");
    const auto dot = source.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return source + ".wav";
    }
    return source.substr(0, dot) + ".wav";
}

int lastPercent = -1;

bool ShowProgress(std::int64_t done, std::int64_t total) {
    if (total <= 0) return true;
    const int percent = static_cast<int>(done * 100 / total);
    if (percent != lastPercent) {
        std::printf("\rProcessing...  %d%%", percent);
        std::fflush(stdout);
        lastPercent = percent;
    }
    return true;  // a conversion cannot be cancelled
}

const char* ExportCause(kv::ExportFailure reason) {
    switch (reason) {
        case kv::ExportFailure::UnsupportedCompression:
            return "unknown compression format in the record header";
        case kv::ExportFailure::ShorterThanHeader:
            return "the file is shorter than a record header";
        case kv::ExportFailure::TooLarge:
            return "the sound does not fit into a WAV file (4 GiB)";
        case kv::ExportFailure::TargetIsSource:
            return "the WAV file would replace the record itself";
    }
    return "cannot be exported";
}

int Fail(const std::string& file, const std::string& cause) {
    if (lastPercent >= 0) std::printf("\n");
    std::fflush(stdout);
    std::fprintf(stderr, "Transwav: %s: %s\n", file.c_str(), cause.c_str());
    return 1;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("KZ310 ADPCM to Wav file converter\nGive me filename");
        return -1;
    }
    const std::string source = argv[1];
    const std::string target = TargetName(source);
    try {
        const auto result = kv::ExportRecordAsWav(source, target, ShowProgress);
        if (result.HeaderDamaged) {
            std::fprintf(stderr,
                         "Transwav: %s: warning: not a record header; decoded as mu-law with "
                         "the default settings\n",
                         source.c_str());
        }
    } catch (const kv::EIOError& e) {
        return Fail(source, "cannot open the record: " + Trimmed(kv::sys::errorText(e.Code)));
    } catch (const kv::EExportError& e) {
        return Fail(e.Reason == kv::ExportFailure::TargetIsSource ? target : source,
                    ExportCause(e.Reason));
    } catch (const kv::EStreamFailure& e) {
        return Fail(target, std::string(e.what()) + ": " + Trimmed(kv::sys::errorText(e.Code)));
    } catch (const std::exception& e) {
        return Fail(source, e.what());
    } catch (...) {
        return Fail(source, "unexpected failure");
    }
    std::printf("\rAll Ok!                  \n");
    return 0;
}
