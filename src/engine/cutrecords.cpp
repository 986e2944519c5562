#include "engine/cutrecords.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <utility>

#include "engine/alerts.h"
#include "engine/copysink.h"
#include "engine/device.h"
#include "engine/strings.h"
#include "engine/threadcopy.h"
#include "engine/writer.h"
#include "foundation/exceptions.h"
#include "foundation/fileitem.h"
#include "foundation/names.h"
#include "foundation/record.h"
#include "platform/file.h"

namespace kv {

namespace {

constexpr const char* RecordMask = "????_??????.????*";
// 100 ns units between 1601-01-01 and 1970-01-01.
constexpr sys::FileTime UnixEpoch = 116'444'736'000'000'000ULL;

std::string Lower(std::string letters) {
    for (auto& c : letters) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return letters;
}

bool Stopped(const CutRecordStop& stop) { return stop && stop(); }

// The catalogue says the times are the record's own: no need to open it.
bool OwnTimes(const TFileItem& item) {
    return (item.Flags & ItemValid) != 0 && (item.Flags & ItemBadExpiry) == 0;
}

// The first 512 bytes, the record's header, or empty.
std::string HeaderBytes(const std::string& path) {
    auto file = sys::File::open(path, sys::OpenMode::Read);
    if (!file) return {};
    std::string bytes(HeaderSize, '\0');
    const auto got = file.readAt(bytes.data(), bytes.size(), 0);
    return got == static_cast<std::int64_t>(HeaderSize) ? bytes : std::string();
}

// One place the record is or should be: the hard disk's file, or its path on a removable disk.
struct Place {
    std::string Path;
    std::int64_t Size = -1;  // -1: no piece of this record there (or not known)
    bool Piece = false;      // holds a piece of this record
};

// Stores the header's times on a piece, a protection set on it kept, and gives it the
// archive attribute when no copy from or to it is owed. False when the times did not take.
bool FinishPiece(const TFileInfo& header, const std::string& path, bool archived) {
    const auto before = sys::getAttributes(path);
    const std::uint32_t keep =
        before == sys::InvalidAttributes ? 0u : (before & static_cast<std::uint32_t>(sys::AttrReadOnly));
    if (keep) sys::setAttributes(path, before & ~sys::AttrReadOnly);
    const bool stored = StoreFileTimes(header, path);
    const std::uint32_t value = (archived ? static_cast<std::uint32_t>(sys::AttrArchive) : 0u) | keep;
    if (!sys::setAttributes(path, value)) ReportAttributesError(path);
    return stored;
}

// Finishes one cut record of the hard disk, whose header is known; returns the copies queued.
int FinishRecord(const TFileInfo& header, const std::string& path, bool& stored) {
    std::vector<Place> places;
    places.push_back({path, sys::fileSize(path), true});
    auto* devices = StorageDevices.load();
    if (devices) {
        const std::string own = HeaderBytes(path);
        for (int i = 1; i < DeviceCount; ++i) {
            const std::string root = devices->GetRoot(i);
            if (!devices->IsUsed(i) || root.empty()) continue;
            Place place{path, -1, false};
            place.Path[0] = root[0];
            // Written at once, the disk may hold its own piece; a drive in error is left alone
            // (its copy waits with the others until the disk is back).
            if (!devices->HasError(i) && devices->IsReadable(i) && sys::fileExists(place.Path) &&
                !own.empty() && HeaderBytes(place.Path) == own) {
                place.Size = sys::fileSize(place.Path);
                place.Piece = place.Size >= 0;
            }
            places.push_back(std::move(place));
        }
    }
    // The longest piece is the record; the hard disk's wins a tie.
    std::size_t longest = 0;
    for (std::size_t k = 1; k < places.size(); ++k) {
        if (places[k].Piece && places[k].Size > places[longest].Size) longest = k;
    }
    const auto& from = places[longest];
    std::vector<std::pair<std::string, std::string>> copies;
    std::vector<bool> owed(places.size(), false);
    for (std::size_t k = 0; k < places.size(); ++k) {
        if (k == longest || (places[k].Piece && places[k].Size == from.Size)) continue;
        copies.emplace_back(from.Path, places[k].Path);
        owed[k] = owed[longest] = true;
    }
    stored = true;
    const auto finish = [&] {
        for (std::size_t k = 0; k < places.size(); ++k) {
            if (places[k].Piece && !FinishPiece(header, places[k].Path, !owed[k])) stored = false;
        }
    };
    // As at a completion: the copies are in the queue file before the record looks finished,
    // so that a kill in between cannot leave a finished record that nobody copies.
    auto* sink = copies.empty() ? nullptr : CopyThread.load();
    if (sink) {
        sink->AddCopies(copies, finish);
    } else {
        finish();
    }
    return sink ? static_cast<int>(copies.size()) : 0;
}

}  // namespace

sys::FileTime FileSystemNow() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return UnixEpoch + static_cast<sys::FileTime>(
                           std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100);
}

CutRecordsResult FinishCutRecords(const TOptions& options, sys::FileTime before,
                                  const CutRecordStop& stop) {
    CutRecordsResult result;
    TFoldersList folders;
    BuildFolderList(folders, Lower(options.Device[0].Drives), 0, 0);
    for (const auto& folder : folders) {
        if (Stopped(stop)) return result;
        std::vector<sys::DirEntry> entries;
        if (!sys::findFiles(folder + RecordMask, entries)) continue;
        for (const auto& entry : entries) {
            if (Stopped(stop)) return result;
            TFileItem item;
            if (entry.isDirectory() || !MakeFileItem(item, entry) || OwnTimes(item)) continue;
            // A record of the running start: being written, or waiting for its completion.
            if (entry.times.creation >= before || entry.times.lastWrite >= before) continue;
            const std::string path = folder + entry.name;
            TFileInfo header;
            if (!LoadFileInfo(header, path) || CheckFileTimes(header)) continue;
            ++result.Found;
            bool stored = false;
            result.Copies += FinishRecord(header, path, stored);
            if (stored) ++result.Finished;
        }
    }
    return result;
}

TThreadCutRecords::TThreadCutRecords(const TOptions& options)
    : TThread("cut records", ThreadPriority::Idle),
      Options(options),
      Before(FileSystemNow() - CutRecordMargin) {}

TThreadCutRecords::~TThreadCutRecords() = default;

void TThreadCutRecords::OnTerminate() { Wake.Set(); }

void TThreadCutRecords::Execute() {
    // The copy queue first: a record whose completion the kill cut after its copies were
    // queued is finished by the restore, and is not queued a second time here.
    while (CopyThread.load() && !CopyQueueLoaded && !Terminated()) Wake.Wait(std::chrono::milliseconds(20));
    if (Terminated()) return;
    try {
        Outcome = FinishCutRecords(Options, Before, [this] { return Terminated(); });
    } catch (...) {
    }
    if (Outcome.Found > 0) {
        PostAlert(LoadStr(EStr::CutRecordsFinished) + std::to_string(Outcome.Finished), SevWarning);
    }
}

}  // namespace kv
