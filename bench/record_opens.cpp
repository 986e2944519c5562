#include "record_opens.h"

#include <dlfcn.h>
#include <fcntl.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace {

std::atomic<bool> watching{false};
std::mutex lock;
std::set<std::string> opened;
long opens = 0;

// A record's name: "0315_140509.0103", perhaps with a suffix.
bool IsRecordPath(const char* path) {
    if (!path) return false;
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    if (std::strlen(name) < 16) return false;
    for (int i = 0; i < 16; ++i) {
        const char c = name[i];
        if (i == 4 ? c != '_' : i == 11 ? c != '.' : (c < '0' || c > '9')) return false;
    }
    return true;
}

void Note(const char* path) {
    if (!watching.load(std::memory_order_relaxed) || !IsRecordPath(path)) return;
    std::lock_guard guard(lock);
    opened.insert(path);
    ++opens;
}

template <typename F>
F Next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

mode_t ModeOf(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

namespace bench {

void WatchRecordOpens() {
    {
        std::lock_guard guard(lock);
        opened.clear();
        opens = 0;
    }
    watching = true;
}

RecordOpens StopWatchingRecordOpens() {
    watching = false;
    std::lock_guard guard(lock);
    return {opened.size(), opens};
}

}  // namespace bench

// Every way a record could be opened from this process passes through one of these.
extern "C" {
int open(const char* path, int flags, ...) {
    static auto real = Next<int (*)(const char*, int, ...)>("open");
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    Note(path);
    return real(path, flags, mode);
}
int open64(const char* path, int flags, ...) {
    static auto real = Next<int (*)(const char*, int, ...)>("open64");
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    Note(path);
    return real(path, flags, mode);
}
int openat(int dir, const char* path, int flags, ...) {
    static auto real = Next<int (*)(int, const char*, int, ...)>("openat");
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    Note(path);
    return real(dir, path, flags, mode);
}
int openat64(int dir, const char* path, int flags, ...) {
    static auto real = Next<int (*)(int, const char*, int, ...)>("openat64");
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    Note(path);
    return real(dir, path, flags, mode);
}
FILE* fopen(const char* path, const char* mode) {
    static auto real = Next<FILE* (*)(const char*, const char*)>("fopen");
    Note(path);
    return real(path, mode);
}
}
