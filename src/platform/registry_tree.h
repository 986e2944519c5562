#pragma once
// The registry's tree in memory: a TOML table whose names ignore case. A change is an edit
// that can be applied again to a newer copy of the file, so that a commit keeps what other
// programs wrote since this one last read it.
#include <toml++/toml.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv::sys::registry {

using KeyPath = std::vector<std::string>;

/// "Software\\Harkwell\\Mixer" -> {"Software", "Harkwell", "Mixer"}; empty parts are dropped.
KeyPath splitKey(std::string_view key);

struct Edit {
    enum class Kind { SetInt, SetString, CreateKey, DeleteValue, DeleteKey };
    Kind kind;
    KeyPath key;
    std::string name;  // the value's name (SetInt, SetString, DeleteValue)
    std::int64_t number = 0;
    std::string text;
};

/// The table of a key, or null. Names ignore case.
const toml::table* findKey(const toml::table& root, const KeyPath& key);
/// A value (integer, string or boolean) of a key, or null.
const toml::node* findValue(const toml::table& root, const KeyPath& key, std::string_view name);

/// Applies an edit. A name keeps the spelling it was first written with; a value or key
/// replaces whatever else had its name. Deleting what is missing changes nothing.
void apply(toml::table& root, const Edit& edit);

/// True for a value the registry keeps (integer, string, boolean).
bool isValue(const toml::node& node);

/// The tree as TOML text. Names are quoted here, since toml++ leaves one holding a tab, a line
/// feed or an apostrophe bare, which no reader takes back; the values are toml++'s.
std::string format(const toml::table& root);

}  // namespace kv::sys::registry
