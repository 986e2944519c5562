#pragma once
// Attributes, file times, searches and whole-file operations, as the station sees them.
//
// Linux keeps neither a creation time that can be set nor DOS attributes, so both go into the
// extended attribute user.DOSATTRIB in the form another computer sharing the drive understands.
// Volumes without extended attributes (FAT, exFAT) keep the same facts in one hidden file per
// folder, which searches never show. Read-only is the attribute alone, enforced here; no
// permission bit mirrors it (root would pass one anyway, and exFAT through FUSE has none).
//
// Every function takes a station path ("c:\folder\name") or a host path (station.h) and
// leaves lastError() set when it fails.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kv::sys {

/// 100-nanosecond units since 1601-01-01 UTC.
using FileTime = std::uint64_t;

enum Attribute : std::uint32_t {
    AttrReadOnly = 0x01,
    AttrHidden = 0x02,
    AttrSystem = 0x04,
    AttrDirectory = 0x10,
    AttrArchive = 0x20,
    AttrNormal = 0x80,
};
constexpr std::uint32_t InvalidAttributes = 0xFFFFFFFF;

struct FileTimes {
    FileTime creation = 0;
    FileTime lastAccess = 0;
    FileTime lastWrite = 0;
};

/// Attributes of a file or folder; InvalidAttributes on failure. A file the station never
/// marked has the archive attribute; one with no attribute at all reads AttrNormal.
std::uint32_t getAttributes(const std::string& path);
/// Sets read-only, hidden, system and archive; the directory bit is ignored.
bool setAttributes(const std::string& path, std::uint32_t attributes);

bool getFileTimes(const std::string& path, FileTimes& times);
/// Sets the times given (null leaves one as it is). Works on a read-only file only for the
/// times, never its content. Fails with WriteFault when the volume reports success but does
/// not keep the last-write time.
bool setFileTimes(const std::string& path, const FileTime* creation, const FileTime* lastAccess,
                  const FileTime* lastWrite);

struct DirEntry {
    std::string name;
    std::uint32_t attributes = 0;
    std::uint64_t size = 0;
    FileTimes times;
    bool isDirectory() const { return (attributes & AttrDirectory) != 0; }
};

/// Entries of a folder matching a pattern with ? and * (case-insensitive for Latin and
/// Cyrillic letters), sorted by name in byte order. pattern is "c:\folder\*.0103" style:
/// folder part plus mask; "*.*" and a trailing ".*" also match names without a dot. "." and
/// "..", symbolic links and the layer's own hidden files are never returned.
/// False with PathNotFound when the folder cannot be read; an empty result is true.
bool findFiles(const std::string& pattern, std::vector<DirEntry>& entries);
/// Matches one name against a ? and * mask; ? is one character (not one byte) of UTF-8.
bool matchMask(const std::string& name, const std::string& mask);

bool fileExists(const std::string& path);
bool folderExists(const std::string& path);
/// Creates one folder (AlreadyExists, PathNotFound) and syncs its parent; the root of a
/// removable drive is never created by it.
bool createFolder(const std::string& path);
/// Removes an empty folder (DirNotEmpty otherwise); the hidden attribute file does not count
/// and goes with it. A copy in progress inside it does count.
bool removeFolder(const std::string& path);
/// Fails with AccessDenied on a read-only file (also for root) and with SharingViolation on
/// a file the station holds open.
bool deleteFile(const std::string& path);
/// Renames or moves a file or folder with its attributes; never replaces (AlreadyExists).
/// A file the station holds open is refused (SharingViolation); a file moves to another
/// volume by copyFile and delete.
bool renameFile(const std::string& from, const std::string& to);
/// Size in bytes, or -1.
std::int64_t fileSize(const std::string& path);

/// Progress of a copy: (bytes done, bytes total); false cancels.
using CopyProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;
/// Copies a file with its times and attributes. The copy appears under its name only whole
/// and synced; a failed or cancelled copy leaves no part behind and the earlier destination
/// untouched. Cancel gives the Cancelled error; failIfExists an existing destination
/// FileExists; a read-only destination AccessDenied, an open one SharingViolation. progress
/// is called once before the first byte and after every chunk.
bool copyFile(const std::string& from, const std::string& to, bool failIfExists,
              const CopyProgress& progress = {});

struct DiskSpace {
    std::int64_t freeBytes = -1;
    std::int64_t totalBytes = -1;
};
/// Free and total bytes of the volume holding a path, -1 each when it cannot be queried.
DiskSpace diskSpace(const std::string& path);

}  // namespace kv::sys
