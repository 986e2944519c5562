#pragma once
// The files that some File of this process holds open, by device and inode, so that the
// station refuses to delete them.
#include <sys/stat.h>

#include <cstdint>

namespace kv::sys::openset {

void add(std::uint64_t dev, std::uint64_t ino);
void remove(std::uint64_t dev, std::uint64_t ino);
bool contains(std::uint64_t dev, std::uint64_t ino);
bool contains(const struct statx& st);

}  // namespace kv::sys::openset
