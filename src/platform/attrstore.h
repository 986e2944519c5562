#pragma once
// The hidden file that keeps attributes and creation times in a folder of a volume without
// extended attributes (FAT, exFAT). One per folder, for the names in that folder.
//
// Format, little-endian: "KVAT", u32 version 1, then per name: u16 length, the name's bytes,
// u32 attributes, u64 creation time. It is replaced whole (temporary, fsync, rename) under an
// flock of the folder; an unreadable tail is ignored, an unknown header reads as empty.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/filesystem.h"

namespace kv::sys::attrstore {

inline constexpr const char* FileName = ".kv7000-attributes";
inline constexpr const char* TemporaryName = ".kv7000-attributes.tmp";
/// Every name the layer keeps for itself in a folder starts so; searches never show one.
inline constexpr std::string_view PrivatePrefix = ".kv7000-";

struct Entry {
    std::uint32_t attributes = 0;
    FileTime creation = 0;
};
using Table = std::map<std::string, Entry, std::less<>>;

bool isPrivateName(std::string_view name);
/// The store itself or its temporary: what removeFolder may delete to empty a folder.
bool isStoreName(std::string_view name);

/// The table of an open folder; a missing store is an empty table.
Table load(int folderFd);
std::optional<Entry> lookup(const std::filesystem::path& folder, std::string_view name);
/// Sets (entry) or drops (nullopt) the facts of one name under the folder's lock. An empty
/// table removes the store. False with the last error set.
bool update(const std::filesystem::path& folder, const std::string& name,
            const std::optional<Entry>& entry);
/// Drops a name's facts; costs one failed lookup where the folder has no store.
bool forget(const std::filesystem::path& folder, const std::string& name);

}  // namespace kv::sys::attrstore
