#pragma once
// The facts the station keeps for one file or folder (attributes, creation time), wherever
// its volume lets them live: user.DOSATTRIB, else the folder's hidden store.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>

#include "platform/dosattrib.h"

namespace kv::sys::facts {

constexpr unsigned StatxFields = STATX_BASIC_STATS | STATX_BTIME;

/// statx of a host path, not following a last symbolic link; false with the last error set.
bool statPath(const std::filesystem::path& host, struct statx& st);
/// Sets the last error of a failed call on a path and returns false: a missing file whose
/// folder is missing too is PathNotFound, as the station expects.
bool failPath(const std::filesystem::path& host, int err);

/// The record of a path; empty when it holds none.
DosInfo readStored(const std::filesystem::path& host);
bool writeStored(const std::filesystem::path& host, bool isDirectory, std::uint32_t attributes,
                 FileTime creation);

/// As the station sees them: archive for a file never marked, the directory bit from the
/// file, Normal when nothing else is set.
std::uint32_t effectiveAttributes(bool isDirectory, const DosInfo& info);
FileTime effectiveCreation(const struct statx& st, const DosInfo& info);

/// The folder and the name a path's facts are filed under in a hidden store.
std::filesystem::path folderOf(const std::filesystem::path& host);
std::string nameOf(const std::filesystem::path& host);

}  // namespace kv::sys::facts
