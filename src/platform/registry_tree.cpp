#include "platform/registry_tree.h"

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

}  // namespace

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
