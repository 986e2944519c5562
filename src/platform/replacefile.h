#pragma once
// A small text file replaced whole: the new text reaches the disk under a temporary name and
// is renamed into place, so a reader sees the old file or the new one, never a part.
#include <filesystem>
#include <string>

namespace kv::sys {

/// Creates the missing folders, then writes and syncs text and renames it over path (mode
/// for a new file). False with the last error; the old file is then untouched.
bool replaceFile(const std::filesystem::path& path, const std::string& text, unsigned mode = 0644);

}  // namespace kv::sys
