#include "platform/text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kv::sys {
namespace {

constexpr char Unmappable = '?';

// One converter per direction and thread: iconv_t keeps shift state and is not shareable.
class Converter {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): how iconv_open reports failure
    inline static const iconv_t Failed = reinterpret_cast<iconv_t>(-1);

public:
    Converter(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) ::iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ok() const { return cd_ != Failed; }

    // Converts all of in; a character the target lacks, or a broken one, becomes '?' and
    // the input moves past it by skip(remaining input).
    template <typename Skip>
    std::string convert(std::string_view in, Skip skip) {
        std::string out;
        if (!ok()) return out;
        ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char buffer[256];
        char* src = const_cast<char*>(in.data());  // iconv's signature; it does not write
        std::size_t left = in.size();
        while (left > 0) {
            char* dst = buffer;
            std::size_t room = sizeof buffer;
            const std::size_t r = ::iconv(cd_, &src, &left, &dst, &room);
            out.append(buffer, static_cast<std::size_t>(dst - buffer));
            if (r != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
            out.push_back(Unmappable);
            const std::size_t n = std::min(left, skip(std::string_view(src, left)));
            src += n;
            left -= n;
        }
        return out;
    }

private:
    iconv_t cd_;
};

// Length of the UTF-8 sequence at the start of s, 1 for a stray byte.
std::size_t utf8Length(std::string_view s) {
    const auto lead = static_cast<unsigned char>(s.front());
    std::size_t n = 1;
    if (lead >= 0xF0)
        n = 4;
    else if (lead >= 0xE0)
        n = 3;
    else if (lead >= 0xC0)
        n = 2;
    for (std::size_t i = 1; i < n; ++i) {
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return i;
    }
    return n;
}

std::size_t oneByte(std::string_view) {
    return 1;
}

}  // namespace

std::string toCp1251(std::string_view utf8) {
    thread_local Converter c("CP1251", "UTF-8");
    return c.convert(utf8, utf8Length);
}

std::string fromCp1251(std::string_view cp1251) {
    thread_local Converter c("UTF-8", "CP1251");
    return c.convert(cp1251, oneByte);
}

std::string readFixedField(const char* field, std::size_t size) {
    const void* nul = std::memchr(field, 0, size);
    const std::size_t n =
        nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : size;
    return fromCp1251(std::string_view(field, n));
}

void writeFixedField(char* field, std::size_t size, std::string_view utf8) {
    if (size == 0) return;
    // Windows-1251 has one byte per character, so any cut is at a character boundary.
    const std::string bytes = toCp1251(utf8);
    const std::size_t n = std::min(bytes.size(), size - 1);
    std::copy_n(bytes.data(), n, field);
    std::fill(field + n, field + size, '\0');
}

}  // namespace kv::sys

namespace kv::sys {

std::string foldCase(std::string_view utf8) {
    std::string out(utf8);
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto& c = reinterpret_cast<unsigned char&>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<unsigned char>(c - 'A' + 'a');
            continue;
        }
        if (c != 0xD0 || i + 1 >= out.size()) continue;
        // U+0400..U+042F are D0 80..D0 AF; their small letters are U+0430..U+045F.
        auto& n = reinterpret_cast<unsigned char&>(out[i + 1]);
        if (n >= 0x80 && n <= 0x8F) {  // Ѐ..Џ -> ѐ..џ (D1 90..D1 9F)
            c = 0xD1;
            n = static_cast<unsigned char>(n + 0x10);
        } else if (n >= 0x90 && n <= 0x9F) {  // А..П -> а..п (D0 B0..D0 BF)
            n = static_cast<unsigned char>(n + 0x20);
        } else if (n >= 0xA0 && n <= 0xAF) {  // Р..Я -> р..я (D1 80..D1 8F)
            c = 0xD1;
            n = static_cast<unsigned char>(n - 0x20);
        }
        ++i;
    }
    return out;
}

}  // namespace kv::sys
