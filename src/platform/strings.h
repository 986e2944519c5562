#pragma once
// String tables. Each program installs its table at start; a text that a program's table
// lacks is empty (Transwav installs none).
#include <initializer_list>
#include <string>
#include <utility>

namespace kv::sys {

struct StringEntry {
    int id;
    const char* text;  // UTF-8
};

/// Adds entries to the program's table (later entries with the same id replace earlier).
void installStrings(std::initializer_list<StringEntry> entries);
void installStrings(const StringEntry* begin, const StringEntry* end);
void clearStrings();
/// The text of an id, or an empty text.
std::string loadString(int id);

}  // namespace kv::sys
