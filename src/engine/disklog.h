#pragma once
// The disk journal beside the program: the event log "disklog.txt" (one entry per inserted
// removable disk, per disk error and per noted event) and the list of known removable disks
// "DiskLog.dat", which tells for each disk the start of the first and of the last record
// found on it. The journal viewer window shows and sorts the list that DiskJournal holds.
//
// Main thread only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace kv {

constexpr std::size_t DiskLabelLength = 26;
constexpr std::size_t MaxSavedDisks = 1000;
constexpr std::int64_t DiskLogLimit = 524'288;  // bytes of "disklog.txt" before it goes to .bak

/// One known disk. A disk is its serial number and the 26 bytes of its label together.
struct TDiskLogEntry {
    char Label[DiskLabelLength + 1] = {};  // Windows-1251, NUL-padded and NUL-terminated
    std::uint32_t Serial = 0;
    TDateTime FirstRecord = 0;  // 0: none known
    TDateTime LastRecord = 0;

    /// The label as UTF-8.
    std::string LabelText() const;
    void SetLabel(const std::string& utf8);  // the first 26 characters
    bool SameDisk(const TDiskLogEntry& other) const;
};

/// The order of the list: 0 label, 1 first record, 2 last record, 3 length.
extern int DiskListSortColumn;
extern bool DiskListSortDescending;

class TDiskLogList {
public:
    /// Reads "DiskLog.dat" (as far as it can be read).
    TDiskLogList();
    /// Saves once more when the last save failed.
    ~TDiskLogList();
    TDiskLogList(const TDiskLogList&) = delete;
    TDiskLogList& operator=(const TDiskLogList&) = delete;

    /// Nothing for an empty label with serial 0; both times 0 become now. A known disk gets
    /// the times given (not merged with the ones it had); an unknown one is appended.
    void AddOrUpdate(const std::string& label, std::uint32_t serial, TDateTime first,
                     TDateTime last);
    const TDiskLogEntry* FindEntry(const TDiskLogEntry& entry) const;
    bool FindTimes(const std::string& label, std::uint32_t serial, TDateTime& first,
                   TDateTime& last) const;
    /// True when a sorts before b by DiskListSortColumn and DiskListSortDescending.
    static bool CompareEntries(const TDiskLogEntry& a, const TDiskLogEntry& b);
    /// Sorts by the two globals.
    void Sort();
    /// Removes entry index (the ones after it move up).
    void Delete(std::size_t index);

    std::size_t Count() const { return Entries.size(); }
    const TDiskLogEntry& operator[](std::size_t index) const { return Entries[index]; }

    /// Replaces "DiskLog.dat" whole with the list: a failed save leaves the earlier file.
    /// Every change above saves at once. A list of more than 1000 is sorted by the globals
    /// again afterwards.
    bool SaveList();

private:
    void LoadList();
    std::vector<TDiskLogEntry> Entries;
    bool Unsaved = false;
};

/// The file's bytes for a list (at most 1000 records: the newest first records, newest first,
/// when there are more) and the list from the bytes (empty when they are no such file).
std::string EncodeDiskList(const std::vector<TDiskLogEntry>& entries);
std::vector<TDiskLogEntry> DecodeDiskList(const std::string& bytes);

class TDiskLog {
public:
    TDiskLog();
    /// Notes the time range of the disks now in removable drives 1 and 2.
    ~TDiskLog();
    TDiskLog(const TDiskLog&) = delete;
    TDiskLog& operator=(const TDiskLog&) = delete;

    /// Removable drive i (1 or 2): the disk's time range into the list, then an entry.
    void LogDiskInserted(int i);
    void LogDiskError(int i);
    void LogEvent(const std::string& text);

    TDiskLogList& Disks() { return DiskList; }

    const std::string FileName;

private:
    std::string NoteDisk(int i);  // updates the list; returns the name to log
    TDiskLogList DiskList;
};

/// Created first by the start-up sequence; null until then and when that failed.
extern TDiskLog* DiskJournal;

}  // namespace kv
