#include "engine/disklog.h"

#include <algorithm>
#include <cstring>

#include "engine/alerts.h"
#include "engine/device.h"
#include "engine/strings.h"
#include "foundation/common.h"
#include "foundation/exceptions.h"
#include "platform/file.h"
#include "platform/filesystem.h"
#include "platform/text.h"

namespace kv {

int DiskListSortColumn = 0;
bool DiskListSortDescending = false;
TDiskLog* DiskJournal = nullptr;

namespace {

// The file: a banner, then packed little-endian records of first record (double), last
// record (double), serial (u32) and label (26 bytes, NUL-padded, unterminated when full).
constexpr char Banner[] = "KV7000 DiskLog v.1.0\n\r";
constexpr std::size_t BannerSize = sizeof Banner - 1;  // 22
constexpr std::size_t RecordSize = 8 + 8 + 4 + DiskLabelLength;  // 46
constexpr std::size_t MaxFileSize = BannerSize + MaxSavedDisks * RecordSize;  // 46,022

std::string DiskListPath() { return ExeDirPath("DiskLog.dat"); }

template <typename T>
void Put(std::string& out, T value) {
    unsigned char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);  // the station runs little-endian only
    out.append(reinterpret_cast<const char*>(bytes), sizeof value);
}

template <typename T>
T Get(const char* in) {
    T value;
    std::memcpy(&value, in, sizeof value);
    return value;
}

bool NewestFirst(const TDiskLogEntry& a, const TDiskLogEntry& b) {
    return a.FirstRecord > b.FirstRecord;
}

// Text of an event without the blanks and line breaks it may end with.
std::string TrimEnd(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// An entry opens with a line break and the moment it is written.
std::string EntryStart() {
    const TDateTime now = Now();
    return "\n" + formatShortDate(now) + " " + formatLongTime(now);
}

}  // namespace

// --- entries ------------------------------------------------------------------------------

std::string TDiskLogEntry::LabelText() const {
    return sys::fromCp1251(std::string(Label, strnlen(Label, DiskLabelLength)));
}

void TDiskLogEntry::SetLabel(const std::string& utf8) {
    sys::writeFixedField(Label, sizeof Label, utf8);
}

bool TDiskLogEntry::SameDisk(const TDiskLogEntry& other) const {
    return Serial == other.Serial && std::strncmp(Label, other.Label, DiskLabelLength) == 0;
}

std::string EncodeDiskList(const std::vector<TDiskLogEntry>& entries) {
    const std::vector<TDiskLogEntry>* written = &entries;
    std::vector<TDiskLogEntry> newest;
    if (entries.size() > MaxSavedDisks) {
        // The disks with the latest first records are the ones worth keeping.
        newest = entries;
        std::stable_sort(newest.begin(), newest.end(), NewestFirst);
        newest.resize(MaxSavedDisks);
        written = &newest;
    }
    std::string out(Banner, BannerSize);
    out.reserve(BannerSize + written->size() * RecordSize);
    for (const auto& e : *written) {
        Put(out, e.FirstRecord);
        Put(out, e.LastRecord);
        Put(out, e.Serial);
        out.append(e.Label, DiskLabelLength);
    }
    return out;
}

std::vector<TDiskLogEntry> DecodeDiskList(const std::string& bytes) {
    std::vector<TDiskLogEntry> entries;
    if (bytes.size() < BannerSize + RecordSize) return entries;
    if (bytes.compare(0, BannerSize, Banner, BannerSize) != 0) return entries;
    const std::size_t size = std::min(bytes.size(), MaxFileSize);
    for (std::size_t at = BannerSize; at + RecordSize <= size; at += RecordSize) {
        const char* record = bytes.data() + at;
        TDiskLogEntry e;
        e.FirstRecord = Get<double>(record);
        e.LastRecord = Get<double>(record + 8);
        e.Serial = Get<std::uint32_t>(record + 16);
        // Whatever follows a NUL is padding; a full label gets its terminator here.
        std::memcpy(e.Label, record + 20, strnlen(record + 20, DiskLabelLength));
        entries.push_back(e);
    }
    return entries;
}

// --- the list -----------------------------------------------------------------------------

TDiskLogList::TDiskLogList() {
    try {
        LoadList();
    } catch (...) {
    }
}

TDiskLogList::~TDiskLogList() {
    try {
        if (Unsaved) SaveList();
    } catch (...) {
    }
}

void TDiskLogList::LoadList() {
    auto file = sys::File::open(DiskListPath(), sys::OpenMode::Read);
    if (!file) return;
    const std::int64_t size = file.size();
    if (size < static_cast<std::int64_t>(BannerSize + RecordSize)) return;
    std::string bytes(std::min<std::size_t>(static_cast<std::size_t>(size), MaxFileSize), '\0');
    if (file.read(bytes.data(), bytes.size()) != static_cast<std::int64_t>(bytes.size())) return;
    Entries = DecodeDiskList(bytes);
}

bool TDiskLogList::SaveList() {
    const std::string bytes = EncodeDiskList(Entries);
    if (Entries.size() > MaxSavedDisks) Sort();
    // Written whole and synced beside the list, then put in its place in one step: the file
    // is the old list or the new one, never a part.
    // (The copy replaces its destination that way; a rename would refuse to.)
    const std::string path = DiskListPath();
    const std::string temporary = path + ".new";
    Unsaved = true;
    auto file = sys::File::open(temporary, sys::OpenMode::CreateAlways);
    if (!file) return false;
    const bool written = file.write(bytes.data(), bytes.size()) && file.sync();
    if (!file.close() || !written) {
        sys::deleteFile(temporary);
        return false;
    }
    Unsaved = !sys::copyFile(temporary, path, false);
    sys::deleteFile(temporary);
    return !Unsaved;
}

void TDiskLogList::AddOrUpdate(const std::string& label, std::uint32_t serial, TDateTime first,
                               TDateTime last) {
    if (label.empty() && serial == 0) return;
    if (first == 0 && last == 0) first = last = Now();
    TDiskLogEntry entry;
    entry.SetLabel(label);
    entry.Serial = serial;
    entry.FirstRecord = first;
    entry.LastRecord = last;
    auto known = std::find_if(Entries.begin(), Entries.end(),
                              [&](const TDiskLogEntry& e) { return e.SameDisk(entry); });
    if (known != Entries.end()) {
        *known = entry;
    } else {
        Entries.push_back(entry);
    }
    SaveList();
}

const TDiskLogEntry* TDiskLogList::FindEntry(const TDiskLogEntry& entry) const {
    auto it = std::find_if(Entries.begin(), Entries.end(),
                           [&](const TDiskLogEntry& e) { return e.SameDisk(entry); });
    return it == Entries.end() ? nullptr : &*it;
}

bool TDiskLogList::FindTimes(const std::string& label, std::uint32_t serial, TDateTime& first,
                             TDateTime& last) const {
    TDiskLogEntry wanted;
    wanted.SetLabel(label);
    wanted.Serial = serial;
    const TDiskLogEntry* e = FindEntry(wanted);
    if (!e) return false;
    first = e->FirstRecord;
    last = e->LastRecord;
    return true;
}

bool TDiskLogList::CompareEntries(const TDiskLogEntry& a, const TDiskLogEntry& b) {
    auto ordered = [](auto x, auto y) { return DiskListSortDescending ? y < x : x < y; };
    switch (DiskListSortColumn) {
        case 0: {
            // Byte order of the Windows-1251 labels.
            const int c = std::memcmp(a.Label, b.Label, DiskLabelLength);
            return DiskListSortDescending ? c > 0 : c < 0;
        }
        case 1:
            return ordered(a.FirstRecord, b.FirstRecord);
        case 2:
            return ordered(a.LastRecord, b.LastRecord);
        case 3:
            return ordered(a.LastRecord - a.FirstRecord, b.LastRecord - b.FirstRecord);
        default:
            return false;
    }
}

void TDiskLogList::Sort() {
    auto sorted = Entries;
    std::stable_sort(sorted.begin(), sorted.end(), CompareEntries);
    const bool moved = !std::equal(sorted.begin(), sorted.end(), Entries.begin(), Entries.end(),
                                   [](const TDiskLogEntry& a, const TDiskLogEntry& b) {
                                       return a.SameDisk(b) && a.FirstRecord == b.FirstRecord &&
                                              a.LastRecord == b.LastRecord;
                                   });
    if (!moved) return;
    Entries = std::move(sorted);
    // More than the file holds: the file keeps its own order, nothing to write.
    if (Entries.size() <= MaxSavedDisks) SaveList();
}

void TDiskLogList::Delete(std::size_t index) {
    if (index >= Entries.size()) return;
    Entries.erase(Entries.begin() + static_cast<std::ptrdiff_t>(index));
    SaveList();
}

// --- the event log ------------------------------------------------------------------------

TDiskLog::TDiskLog() : FileName(ExeDirPath("disklog.txt")) {}

TDiskLog::~TDiskLog() {
    try {
        TDevice* devices = StorageDevices.load();
        if (!devices) return;
        for (int i : {1, 2}) {
            TDateTime first = 0, last = 0;
            if (devices->IsConfigured(i) && devices->GetRecordTimeRange(i, first, last)) {
                DiskList.AddOrUpdate(devices->GetName(i), devices->GetSerial(i), first, last);
            }
        }
    } catch (...) {
    }
}

std::string TDiskLog::NoteDisk(int i) {
    TDevice* devices = StorageDevices.load();
    if (!devices) return {};
    std::string name = devices->GetName(i);
    const std::uint32_t serial = devices->GetSerial(i);
    TDateTime first = 0, last = 0;
    const bool found = devices->GetRecordTimeRange(i, first, last);
    // A disk already out of its drive shows no records: what the list knows of it stays.
    const bool keep = !found && !devices->IsReadable(i) && DiskList.FindTimes(name, serial, first, last);
    if (!keep) {
        if (!found) first = last = 0;
        DiskList.AddOrUpdate(name, serial, first, last);
    }
    if (name.empty()) {
        name = LoadStr(EStr::NoLabelSerial) + std::to_string(static_cast<std::int32_t>(serial));
    }
    return name;
}

void TDiskLog::LogDiskInserted(int i) {
    try {
        if (!StorageDevices.load()) return;
        const std::string name = NoteDisk(i);
        AppendTextLog(EntryStart() + LoadStr(EStr::DiskInserted) + name, FileName, DiskLogLimit);
    } catch (...) {
    }
}

void TDiskLog::LogDiskError(int i) {
    try {
        TDevice* devices = StorageDevices.load();
        if (!devices) return;
        const std::string name = NoteDisk(i);
        AppendTextLog(EntryStart() + LoadStr(EStr::OnDisk) + name + LoadStr(EStr::ErrorHappened) +
                          TrimEnd(devices->GetErrorText(i)),
                      FileName, DiskLogLimit);
    } catch (...) {
        PostAlert(LoadStr(EStr::DiskJournalError), SevError);
    }
}

void TDiskLog::LogEvent(const std::string& text) {
    try {
        AppendTextLog(EntryStart() + " " + TrimEnd(text), FileName, DiskLogLimit);
    } catch (...) {
        PostAlert(LoadStr(EStr::DiskJournalError), SevError);
    }
}

}  // namespace kv
