#include "platform/attrstore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/errors.h"
#include "platform/fs_fd.h"

namespace kv::sys::attrstore {

namespace {

constexpr char Magic[4] = {'K', 'V', 'A', 'T'};
constexpr std::uint32_t Version = 1;
constexpr std::size_t HeaderSize = 8;
constexpr std::size_t MaxNameLength = 0xFFFF;
constexpr mode_t StoreMode = 0644;

void putLittle(std::string& out, std::uint64_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

std::uint64_t getLittle(const char* at, std::size_t bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(at[i])) << (8 * i);
    return value;
}

Table parse(const std::string& bytes) {
    Table table;
    if (bytes.size() < HeaderSize || std::memcmp(bytes.data(), Magic, sizeof Magic) != 0 ||
        getLittle(bytes.data() + 4, 4) != Version)
        return table;
    std::size_t at = HeaderSize;
    while (at + 2 <= bytes.size()) {
        const auto length = static_cast<std::size_t>(getLittle(bytes.data() + at, 2));
        at += 2;
        if (at + length + 12 > bytes.size()) break;
        Entry entry;
        entry.attributes = static_cast<std::uint32_t>(getLittle(bytes.data() + at + length, 4));
        entry.creation = getLittle(bytes.data() + at + length + 4, 8);
        table.emplace(bytes.substr(at, length), entry);
        at += length + 12;
    }
    return table;
}

std::string serialize(const Table& table) {
    std::string out(Magic, sizeof Magic);
    putLittle(out, Version, 4);
    for (const auto& [name, entry] : table) {
        putLittle(out, name.size(), 2);
        out += name;
        putLittle(out, entry.attributes, 4);
        putLittle(out, entry.creation, 8);
    }
    return out;
}

bool readAll(int fd, std::string& out) {
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool save(int folderFd, const Table& table) {
    if (table.empty()) {
        if (::unlinkat(folderFd, FileName, 0) != 0 && errno != ENOENT) return failErrno();
        return ::fsync(folderFd) == 0 || failErrno();
    }
    UniqueFd out(::openat(folderFd, TemporaryName,
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, StoreMode));
    if (!out) return failErrno();
    if (!writeAll(out.get(), serialize(table)) || ::fsync(out.get()) != 0 ||
        ::close(out.release()) != 0) {
        const int err = errno;
        ::unlinkat(folderFd, TemporaryName, 0);
        return fail(fromErrno(err));
    }
    if (::renameat(folderFd, TemporaryName, folderFd, FileName) != 0) {
        const int err = errno;
        ::unlinkat(folderFd, TemporaryName, 0);
        return fail(fromErrno(err));
    }
    return ::fsync(folderFd) == 0 || failErrno();
}

UniqueFd openFolder(const std::filesystem::path& folder) {
    return UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

bool isPrivateName(std::string_view name) {
    return name.starts_with(PrivatePrefix);
}

bool isStoreName(std::string_view name) {
    return name == FileName || name == TemporaryName;
}

Table load(int folderFd) {
    UniqueFd in(::openat(folderFd, FileName, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    std::string bytes;
    if (!in || !readAll(in.get(), bytes)) return {};
    return parse(bytes);
}

std::optional<Entry> lookup(const std::filesystem::path& folder, std::string_view name) {
    UniqueFd dir = openFolder(folder);
    if (!dir) return std::nullopt;
    const Table table = load(dir.get());
    const auto it = table.find(name);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

bool update(const std::filesystem::path& folder, const std::string& name,
            const std::optional<Entry>& entry) {
    if (name.size() > MaxNameLength) return fail(FilenameTooLong);
    UniqueFd dir = openFolder(folder);
    if (!dir) return failErrno();
    // The folder itself is the lock: the store is replaced by rename, so it cannot be.
    while (::flock(dir.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return failErrno();
    }
    Table table = load(dir.get());
    if (entry) {
        table[name] = *entry;
    } else if (table.erase(name) == 0) {
        return true;
    }
    return save(dir.get(), table);
}

bool forget(const std::filesystem::path& folder, const std::string& name) {
    struct stat st {};
    const auto store = folder / FileName;
    if (::lstat(store.c_str(), &st) != 0) return true;
    return update(folder, name, std::nullopt);
}

}  // namespace kv::sys::attrstore
