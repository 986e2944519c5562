#include "platform/registry_tree.h"

#include <cstdio>
#include <sstream>

#include "platform/text.h"

namespace kv::sys::registry {
namespace {

// The entry whose name equals name ignoring case, or end().
template <typename Table>
auto findName(Table& table, std::string_view name) {
    const std::string folded = foldCase(name);
    auto it = table.begin();
    for (; it != table.end(); ++it) {
        if (foldCase(it->first.str()) == folded) break;
    }
    return it;
}

// Finds or creates each key on the path; a value in the way becomes a key.
toml::table& makeKey(toml::table& root, const KeyPath& key) {
    toml::table* table = &root;
    for (const auto& part : key) {
        auto it = findName(*table, part);
        if (it == table->end()) {
            it = table->emplace<toml::table>(part).first;
        } else if (!it->second.is_table()) {
            const std::string spelling(it->first.str());
            it = table->insert_or_assign(spelling, toml::table{}).first;
        }
        table = it->second.as_table();
    }
    return *table;
}

template <typename T>
void setValue(toml::table& root, const Edit& edit, T value) {
    toml::table& table = makeKey(root, edit.key);
    const auto it = findName(table, edit.name);
    const std::string spelling(it == table.end() ? edit.name : it->first.str());
    table.insert_or_assign(spelling, std::move(value));
}

// The table of a key, const or not as the root is.
template <typename Table>
Table* walk(Table& root, const KeyPath& key) {
    Table* table = &root;
    for (const auto& part : key) {
        const auto it = findName(*table, part);
        if (it == table->end() || !it->second.is_table()) return nullptr;
        table = it->second.as_table();
    }
    return table;
}

constexpr auto ValueFlags = toml::format_flags::allow_unicode_strings;

bool isBare(std::string_view name) {
    if (name.empty()) return false;
    for (const char ch : name) {
        const bool ok = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                        (ch >= '0' && ch <= '9') || ch == '_' || ch == '-';
        if (!ok) return false;
    }
    return true;
}

// A name as TOML writes it: bare when it may be, else a basic string with escapes.
std::string quoteName(std::string_view name) {
    if (isBare(name)) return std::string(name);
    std::string out = "\"";
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04X", c);
                    out += escape;
                } else {
                    out += ch;
                }
        }
    }
    return out + '"';
}

std::string formatValue(const toml::node& node) {
    std::ostringstream out;
    node.visit([&](const auto& v) { out << toml::toml_formatter(v, ValueFlags); });
    return out.str();
}

void formatTable(std::string& out, const toml::table& table, const std::string& path) {
    bool hasValues = false, hasTables = false;
    for (const auto& [name, node] : table) {
        (node.is_table() || node.is_array_of_tables() ? hasTables : hasValues) = true;
    }
    // A table holding only tables needs no header of its own: theirs make it.
    if (!path.empty() && (hasValues || !hasTables)) out += "\n[" + path + "]\n";
    for (const auto& [name, node] : table) {
        if (node.is_table() || node.is_array_of_tables()) continue;
        out += quoteName(name.str()) + " = " + formatValue(node) + "\n";
    }
    for (const auto& [name, node] : table) {
        const std::string sub = (path.empty() ? "" : path + ".") + quoteName(name.str());
        if (const auto* t = node.as_table()) {
            formatTable(out, *t, sub);
        } else if (node.is_array_of_tables()) {
            for (const auto& element : *node.as_array()) {
                out += "\n[[" + sub + "]]\n";
                std::string body;
                formatTable(body, *element.as_table(), sub);
                // The element's own header is the one above.
                const std::string header = "\n[" + sub + "]\n";
                if (body.rfind(header, 0) == 0) body.erase(0, header.size());
                out += body;
            }
        }
    }
}

}  // namespace

std::string format(const toml::table& root) {
    std::string out;
    formatTable(out, root, "");
    if (!out.empty() && out.front() == '\n') out.erase(0, 1);
    return out;
}

KeyPath splitKey(std::string_view key) {
    KeyPath parts;
    while (!key.empty()) {
        const auto end = key.find('\\');
        const auto part = key.substr(0, end);
        if (!part.empty()) parts.emplace_back(part);
        if (end == std::string_view::npos) break;
        key.remove_prefix(end + 1);
    }
    return parts;
}

const toml::table* findKey(const toml::table& root, const KeyPath& key) {
    return walk(root, key);
}

const toml::node* findValue(const toml::table& root, const KeyPath& key, std::string_view name) {
    const toml::table* table = findKey(root, key);
    if (!table) return nullptr;
    const auto it = findName(*table, name);
    return it != table->end() && isValue(it->second) ? &it->second : nullptr;
}

bool isValue(const toml::node& node) {
    return node.is_integer() || node.is_string() || node.is_boolean();
}

void apply(toml::table& root, const Edit& edit) {
    switch (edit.kind) {
        case Edit::Kind::SetInt:
            setValue(root, edit, edit.number);
            return;
        case Edit::Kind::SetString:
            setValue(root, edit, edit.text);
            return;
        case Edit::Kind::CreateKey:
            makeKey(root, edit.key);
            return;
        case Edit::Kind::DeleteValue:
            if (auto* table = walk(root, edit.key)) {
                const auto it = findName(*table, edit.name);
                if (it != table->end() && isValue(it->second)) table->erase(it);
            }
            return;
        case Edit::Kind::DeleteKey: {
            if (edit.key.empty()) return;
            const KeyPath parent(edit.key.begin(), edit.key.end() - 1);
            if (auto* table = walk(root, parent)) {
                const auto it = findName(*table, edit.key.back());
                if (it != table->end() && it->second.is_table()) table->erase(it);
            }
            return;
        }
    }
}

}  // namespace kv::sys::registry
