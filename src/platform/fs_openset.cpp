#include "platform/fs_openset.h"

#include <sys/sysmacros.h>

#include <map>
#include <mutex>
#include <utility>

namespace kv::sys::openset {

namespace {

using Key = std::pair<std::uint64_t, std::uint64_t>;

struct OpenSet {
    std::mutex lock;
    std::map<Key, int> count;  // one file may be open through several handles
};

OpenSet& openSet() {
    static OpenSet set;
    return set;
}

}  // namespace

void add(std::uint64_t dev, std::uint64_t ino) {
    auto& set = openSet();
    std::lock_guard guard(set.lock);
    ++set.count[{dev, ino}];
}

void remove(std::uint64_t dev, std::uint64_t ino) {
    auto& set = openSet();
    std::lock_guard guard(set.lock);
    auto it = set.count.find({dev, ino});
    if (it != set.count.end() && --it->second == 0) set.count.erase(it);
}

bool contains(std::uint64_t dev, std::uint64_t ino) {
    auto& set = openSet();
    std::lock_guard guard(set.lock);
    return set.count.count({dev, ino}) != 0;
}

bool contains(const struct statx& st) {
    return contains(makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino);
}

}  // namespace kv::sys::openset
