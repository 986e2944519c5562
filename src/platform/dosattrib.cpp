#include "platform/dosattrib.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace kv::sys {

namespace {

constexpr unsigned char Version5Header[8] = {0x00, 0x00, 0x05, 0x00, 0x05, 0x00, 0x00, 0x00};
constexpr std::uint32_t ValidAttributes = 0x01;
constexpr std::uint32_t ValidCreation = 0x10;
constexpr std::size_t FlagsOffset = 8, AttributesOffset = 12, CreationOffset = 16;

void putLittle(unsigned char* at, std::uint64_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint64_t getLittle(const unsigned char* at, std::size_t bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(at[i]) << (8 * i);
    return value;
}

}  // namespace

std::array<unsigned char, DosAttribSize> encodeDosAttrib(std::uint32_t attributes,
                                                         FileTime creation) {
    std::array<unsigned char, DosAttribSize> out{};
    std::memcpy(out.data(), Version5Header, sizeof Version5Header);
    putLittle(out.data() + FlagsOffset, ValidAttributes | ValidCreation, 4);
    putLittle(out.data() + AttributesOffset, attributes, 4);
    putLittle(out.data() + CreationOffset, creation, 8);
    return out;
}

DosInfo decodeDosAttrib(const unsigned char* data, std::size_t size) {
    DosInfo info;
    if (size >= DosAttribSize && std::memcmp(data, Version5Header, sizeof Version5Header) == 0) {
        const auto flags = static_cast<std::uint32_t>(getLittle(data + FlagsOffset, 4));
        if (flags & ValidAttributes)
            info.attributes = static_cast<std::uint32_t>(getLittle(data + AttributesOffset, 4));
        if (flags & ValidCreation) info.creation = getLittle(data + CreationOffset, 8);
        return info;
    }
    // Older writers put the attributes first as a text "0x20" ended by a NUL.
    if (size > 2 && data[0] == '0' && (data[1] == 'x' || data[1] == 'X')) {
        const std::string text(reinterpret_cast<const char*>(data),
                               strnlen(reinterpret_cast<const char*>(data), size));
        char* end = nullptr;
        const unsigned long value = std::strtoul(text.c_str() + 2, &end, 16);
        if (end != text.c_str() + 2) info.attributes = static_cast<std::uint32_t>(value);
    }
    return info;
}

}  // namespace kv::sys
