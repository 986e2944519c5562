#pragma once
// The value of the extended attribute user.DOSATTRIB, in the version-5 form that other
// computers sharing a drive read: 24 bytes, little-endian,
//   00 00 05 00 05 00 00 00 | u32 valid flags 0x11 | u32 attributes | u64 creation time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/filesystem.h"

namespace kv::sys {

inline constexpr const char* DosAttribName = "user.DOSATTRIB";
constexpr std::size_t DosAttribSize = 24;
/// The attributes the station keeps; the directory bit always comes from the file itself.
constexpr std::uint32_t StoredAttributeMask = AttrReadOnly | AttrHidden | AttrSystem | AttrArchive;

/// What a file's record says; a fact it does not hold is empty.
struct DosInfo {
    std::optional<std::uint32_t> attributes;
    std::optional<FileTime> creation;
};

std::array<unsigned char, DosAttribSize> encodeDosAttrib(std::uint32_t attributes,
                                                         FileTime creation);
/// Reads the version-5 form, and the attributes of older forms that begin with "0x<hex>".
/// Anything else is an empty record.
DosInfo decodeDosAttrib(const unsigned char* data, std::size_t size);

}  // namespace kv::sys
