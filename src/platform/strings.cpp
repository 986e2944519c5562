#include "platform/strings.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace kv::sys {
namespace {

// Written at start by the program, then read from every thread.
struct Table {
    std::shared_mutex mutex;
    std::unordered_map<int, std::string> texts;
};

Table& table() {
    static Table t;
    return t;
}

}  // namespace

void installStrings(std::initializer_list<StringEntry> entries) {
    installStrings(entries.begin(), entries.end());
}

void installStrings(const StringEntry* begin, const StringEntry* end) {
    auto& t = table();
    std::unique_lock lock(t.mutex);
    for (const auto* e = begin; e != end; ++e) t.texts.insert_or_assign(e->id, e->text);
}

void clearStrings() {
    auto& t = table();
    std::unique_lock lock(t.mutex);
    t.texts.clear();
}

std::string loadString(int id) {
    auto& t = table();
    std::shared_lock lock(t.mutex);
    const auto it = t.texts.find(id);
    return it == t.texts.end() ? std::string() : it->second;
}

}  // namespace kv::sys
