#include "engine/programlog.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "engine/alerts.h"
#include "engine/strings.h"
#include "platform/clock.h"
#include "platform/filesystem.h"
#include "platform/station.h"
#include "platform/text.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

// The station's own files in its folder, with the names they take while being replaced or
// moved aside ("registry.toml.new", "disklog.bak"); compared without case.
constexpr const char* StationFilePrefixes[] = {
    "registry.", "machine.", "copyleft.", "disklog", "system-actions", "first-settings",
    ".kv7000-",  ".classes",
};

// Folders of the system that are no files at all: writing there changes the machine.
constexpr const char* SystemFolders[] = {"/proc", "/sys", "/dev"};

fs::path canonicalOf(const fs::path& path) {
    std::error_code ec;
    fs::path result = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? fs::absolute(path, ec).lexically_normal() : result;
}

// A fixed drive's root with its links followed. The root of a removable or remote drive is
// never entered from here: a drive that stops answering would hold the caller for as long as it
// hangs. Its folder is followed up to the root, which is taken by its name.
fs::path driveFolderOf(const sys::DriveConfig& drive) {
    if (drive.type == sys::DriveType::Fixed) return canonicalOf(drive.path);
    const fs::path root = fs::absolute(drive.path).lexically_normal();
    const fs::path name = root.has_filename() ? root.filename() : root.parent_path().filename();
    const fs::path parent = root.has_filename() ? root.parent_path() : root.parent_path().parent_path();
    return canonicalOf(parent) / name;
}

bool inside(const fs::path& path, const fs::path& folder) {
    auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    // A trailing separator of the folder leaves an empty last part.
    return f == folder.end() || (std::next(f) == folder.end() && f->empty());
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The name, with every link on the way followed, is none of what the station keeps.
bool harmless(const fs::path& path) {
    for (const char* system : SystemFolders)
        if (inside(path, system)) return false;
    for (const auto& [letter, drive] : sys::Machine::current().drives())
        if (inside(path, driveFolderOf(drive))) return false;
    if (inside(path, canonicalOf(sys::programFolder()))) return false;
    const fs::path station = canonicalOf(sys::stationFolder());
    if (inside(path, station / ".classes")) return false;
    if (path.parent_path() == station) {
        const std::string name = lower(path.filename().string());
        for (const char* prefix : StationFilePrefixes)
            if (name.starts_with(prefix)) return false;
    }
    return true;
}

}  // namespace

std::string DefaultLogFile() {
    return sys::stationFile("kz310log.txt").string();
}

bool TProgramLog::MayBeLogFile(const std::string& name) {
    // A station path lies on a record drive by its nature.
    if (name.empty() || sys::isStationPath(name)) return false;
    const fs::path path = canonicalOf(name);
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (fs::exists(status)) {
        // A second name of a file may be any file of the station.
        if (!fs::is_regular_file(status) || fs::hard_link_count(path, ec) != 1 || ec)
            return false;
    }
    return harmless(path) && harmless(canonicalOf(name + ".bak"));
}

void TProgramLog::CloseLogFile() {
    if (File.valid()) File.close();
}

void TProgramLog::OpenLogFile() {
    CloseLogFile();
    if (UseLogFile) Open(AppendLog);
}

void TProgramLog::Open(bool append) {
    CloseLogFile();
    if (!MayBeLogFile(LogFileName)) {
        Report(LoadStr(EStr::LogFileRefused) + LogFileName);
        if (LogFileName == DefaultLogFileName || !MayBeLogFile(DefaultLogFileName)) return;
        LogFileName = DefaultLogFileName;
    }
    // The checked name with its links followed: what was checked is what is opened.
    File = sys::File::open(canonicalOf(LogFileName).string(),
                           append ? sys::OpenMode::OpenAlways : sys::OpenMode::CreateAlways,
                           sys::OpenOptions{.writeThrough = true});
    if (!File.valid()) {
        Report(LoadStr(EStr::LogOpenError));
        return;
    }
    if (append) File.seek(File.size());
}

void TProgramLog::Report(const std::string& text) {
    if (AlertsRunning()) {
        PostAlert(text, 4);
    } else {
        Unreported.push_back(text);
    }
}

std::vector<std::string> TProgramLog::TakeUnreported() {
    return std::exchange(Unreported, {});
}

void TProgramLog::WriteLogLine(const std::string& text) {
    if (!File.valid()) return;
    // The break comes first: the file starts with an empty line, its last line has no break.
    const std::string line = sys::toCp1251("\r\n" + formatDateTime(Now()) + " " + text);
    if (ReopenLog) {
        // Changed settings take effect here, at the end of the log: "empty at start" empties
        // it only when the program starts.
        CloseLogFile();
        if (UseLogFile) Open(true);
        ReopenLog = false;
        if (!File.valid()) return;
    }
    const std::int64_t position = File.position();
    if (position < 0) return;
    if (position + static_cast<std::int64_t>(line.size()) > SizeLimit) {
        CloseLogFile();
        // The copy takes the older backup's place in one step, whole: until it has, the older
        // backup stays. A log that cannot move aside keeps growing: nothing is thrown away.
        Open(!sys::copyFile(LogFileName, LogFileName + ".bak", false));
        if (!File.valid()) return;
    }
    File.write(line.data(), line.size());
}

namespace {

std::string framed(char c, const std::string& middle) {
    return std::string(7, c) + middle + std::string(6, c);
}

// The time line: the prefix, then the long date and time, padded with blanks to 56 code
// page characters so that the right edge of the frame lines up.
std::string timeLine(char c) {
    const TDateTime now = Now();
    std::string inner = std::string(12, ' ') + formatLongDate(now) + " " + formatLongTime(now);
    const auto width = sys::toCp1251(inner).size() + 7;
    if (width < 56) inner.append(56 - width, ' ');
    return framed(c, inner);
}

}  // namespace

void TProgramLog::WriteStartBanner() {
    const std::string full(62, '#'), empty = framed('#', std::string(49, ' '));
    for (const auto& line :
         {full, full, empty, LoadStr(EStr::LogStartBanner), timeLine('#'), empty, full, full})
        WriteLogLine(line);
}

void TProgramLog::WriteEndBanner() {
    const std::string full(62, '-'), empty = framed('-', std::string(49, ' '));
    for (const auto& line :
         {full, full, empty, LoadStr(EStr::LogEndBanner), timeLine('-'), empty, full, full})
        WriteLogLine(line);
}

}  // namespace kv
