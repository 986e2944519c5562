// Transwav: converts one record file into a WAV file beside it, from the command line.
#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "foundation/exceptions.h"
#include "foundation/wavefile.h"
#include "platform/errors.h"
#include "platform/station.h"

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

// The system's words for a failure; nothing when none was recorded.
std::string Because(const std::string& what, std::uint32_t code) {
    return code == kv::sys::Ok ? what : what + ": " + Trimmed(kv::sys::errorText(code));
}

// A record is a regular file, also when a symbolic link names it. A FIFO or a device would
// hold the conversion up or feed it for ever, so it is refused before anything is opened.
std::optional<std::string> NotARecordFile(const std::string& source) {
    const auto host = kv::sys::resolvePath(source);
    if (!host) return Because("cannot open the record", kv::sys::lastError());
    struct stat st {};
    if (::stat(host->c_str(), &st) != 0) {
        const int err = errno;
        return Because("cannot open the record", kv::sys::fromErrno(err));
    }
    if (S_ISDIR(st.st_mode)) return "a folder, not a record file";
    if (!S_ISREG(st.st_mode)) return "a device or a FIFO, not a record file";
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("KZ310 ADPCM to Wav file converter\nGive me filename");
        return -1;
    }
    const std::string given = argv[1];
    const std::string target = TargetName(given);
    if (const auto refused = NotARecordFile(given)) return Fail(given, *refused);
    // The station itself never follows a symbolic link; one named here in a host path is the
    // operator's.
    std::error_code ec;
    const auto real = kv::sys::isStationPath(given) ? std::filesystem::path()
                                                    : std::filesystem::canonical(given, ec);
    const std::string source = real.empty() || ec ? given : real.string();
    try {
        const auto result = kv::ExportRecordAsWav(source, target, ShowProgress);
        if (result.HeaderDamaged) {
            // On a line of its own, not after the progress.
            if (lastPercent >= 0) std::printf("\n");
            std::fflush(stdout);
            std::fprintf(stderr,
                         "Transwav: %s: warning: not a record header; decoded as mu-law with "
                         "the default settings\n",
                         source.c_str());
        }
    } catch (const kv::EIOError& e) {
        return Fail(given, Because("cannot open the record", e.Code));
    } catch (const kv::EExportError& e) {
        return Fail(e.Reason == kv::ExportFailure::TargetIsSource ? target : given,
                    ExportCause(e.Reason));
    } catch (const kv::EStreamFailure& e) {
        return Fail(target, Because(e.Text, e.Code));
    } catch (const kv::ETextException& e) {
        return Fail(given, e.what());
    } catch (const kv::ERecorderException& e) {
        return Fail(given, Trimmed(e.what()));
    } catch (...) {
        return Fail(given, "unexpected failure");
    }
    std::printf("\rAll Ok!                  \n");
    return 0;
}
