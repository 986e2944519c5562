#pragma once
// Replacing a small file of the station (registry.toml, machine.toml, the autostart entry, the
// logon drop-in) whole: the new text is written beside it, synced and renamed over it, so a
// reader sees the old text or the new one, never a part, and the new one survives a power
// failure once this returns.
#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace kv::sys {

/// All of data to the descriptor, writes interrupted by a signal taken up again.
bool writeAll(int fd, std::string_view data);

/// Creates the missing folders, then replaces file by text with the given mode; its folder is
/// synced. False with the last error; the old file is then untouched and no temporary file is
/// left.
bool replaceFile(const std::filesystem::path& file, std::string_view text, mode_t mode = 0644);

}  // namespace kv::sys
