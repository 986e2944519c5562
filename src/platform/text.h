#pragma once
// Text is UTF-8 in memory and Windows-1251 in the station's files and fixed fields.
#include <cstddef>
#include <string>
#include <string_view>

namespace kv::sys {

/// UTF-8 to Windows-1251; characters the code page lacks become '?'.
std::string toCp1251(std::string_view utf8);
/// Windows-1251 to UTF-8.
std::string fromCp1251(std::string_view cp1251);

/// Reads a NUL-padded Windows-1251 field of a fixed size: stops at the first NUL or at the
/// end of the field, whichever comes first, so an unterminated field is still bounded.
std::string readFixedField(const char* field, std::size_t size);
/// Writes text into a field of size bytes as Windows-1251: at most size - 1 characters,
/// NUL-padded. Cuts at a character boundary.
void writeFixedField(char* field, std::size_t size, std::string_view utf8);

/// Lower case of the Latin and Cyrillic letters of a UTF-8 text; other characters stay as
/// they are. Names that ignore case compare equal after it.
std::string foldCase(std::string_view utf8);

}  // namespace kv::sys
