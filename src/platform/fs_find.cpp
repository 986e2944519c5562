// Searches of a folder with ? and * masks.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/attrstore.h"
#include "platform/errors.h"
#include "platform/filesystem.h"
#include "platform/fs_facts.h"
#include "platform/fs_time.h"
#include "platform/station.h"

namespace kv::sys {

namespace {

constexpr char32_t Invalid = 0xFFFD;

// One code point of UTF-8; a broken byte counts as one character of its own.
char32_t nextChar(const std::string& text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at++]);
    int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (extra < 0) return Invalid;
    char32_t ch = extra == 0 ? lead : lead & (0x3F >> extra);
    for (; extra > 0; --extra) {
        if (at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80)
            return Invalid;
        ch = (ch << 6) | (static_cast<unsigned char>(text[at++]) & 0x3F);
    }
    return ch;
}

// Latin and Cyrillic letters, the ones the station's names are made of.
char32_t fold(char32_t ch) {
    if (ch >= U'A' && ch <= U'Z') return ch + (U'a' - U'A');
    if (ch >= U'А' && ch <= U'Я') return ch + (U'а' - U'А');
    if (ch == U'Ё') return U'ё';
    return ch;
}

std::u32string folded(const std::string& text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) out.push_back(fold(nextChar(text, at)));
    return out;
}

bool globMatch(const std::u32string& name, const std::u32string& mask) {
    std::size_t n = 0, m = 0;
    std::size_t starMask = std::u32string::npos, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == U'?' || mask[m] == name[n])) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == U'*') {
            starMask = m++;
            starName = n;
        } else if (starMask != std::u32string::npos) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == U'*') ++m;
    return m == mask.size();
}

bool matchesAll(const std::string& mask) {
    return mask.empty() || mask == "*" || mask == "*.*";
}

// A mask folded once, for the many names of a search.
class Mask {
public:
    explicit Mask(const std::string& mask) : all_(matchesAll(mask)), mask_(folded(mask)) {
        // "name.*" also matches a name without any dot, as the station's masks expect.
        if (mask_.size() >= 2 && mask_.ends_with(U".*")) stem_ = mask_.substr(0, mask_.size() - 2);
    }
    bool matches(const std::string& name) const {
        if (all_) return true;
        const auto n = folded(name);
        if (globMatch(n, mask_)) return true;
        return stem_ && n.find(U'.') == std::u32string::npos && globMatch(n, *stem_);
    }

private:
    bool all_;
    std::u32string mask_;
    std::optional<std::u32string> stem_;
};

struct Listing {
    std::vector<std::string> names;
    bool hasStore = false;
};

bool listFolder(int folderFd, const Mask& mask, Listing& listing) {
    DIR* dir = ::fdopendir(folderFd);
    if (!dir) return false;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (attrstore::isPrivateName(name)) {
            listing.hasStore = listing.hasStore || name == attrstore::FileName;
            continue;
        }
        std::string text(name);
        if (mask.matches(text)) listing.names.push_back(std::move(text));
    }
    ::closedir(dir);  // also closes folderFd
    return true;
}

}  // namespace

bool matchMask(const std::string& name, const std::string& mask) {
    return Mask(mask).matches(name);
}

bool findFiles(const std::string& pattern, std::vector<DirEntry>& entries) {
    entries.clear();
    const auto cut = pattern.find_last_of("\\/");
    const std::string folderPart = cut == std::string::npos ? "." : pattern.substr(0, cut + 1);
    const std::string mask = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
    const auto folder = resolvePath(folderPart);
    if (!folder) return false;

    const int folderFd = ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return fail(errno == ENOENT || errno == ENOTDIR ? PathNotFound : fromErrno(errno));
    // The descriptor stays open after listing for the stat calls relative to it.
    const int statFd = ::dup(folderFd);
    Listing listing;
    if (statFd < 0 || !listFolder(folderFd, Mask(mask), listing)) {
        const int err = errno;
        if (statFd >= 0) ::close(statFd);
        return fail(fromErrno(err));
    }
    std::sort(listing.names.begin(), listing.names.end());

    // Read once: on a volume with extended attributes there is no store to read.
    attrstore::Table store;
    if (listing.hasStore) store = attrstore::load(statFd);
    bool xattrs = !listing.hasStore;
    std::string full = folder->string();
    if (full.empty() || full.back() != '/') full += '/';
    const std::size_t folderLength = full.size();

    entries.reserve(listing.names.size());
    unsigned char record[64];
    for (auto& name : listing.names) {
        struct statx st {};
        if (::statx(statFd, name.c_str(), AT_SYMLINK_NOFOLLOW, facts::StatxFields, &st) != 0)
            continue;
        if (S_ISLNK(st.stx_mode)) continue;  // the station never follows one
        DosInfo info;
        if (xattrs) {
            full.resize(folderLength);
            full += name;
            const ssize_t n = ::lgetxattr(full.c_str(), DosAttribName, record, sizeof record);
            if (n >= 0)
                info = decodeDosAttrib(record, static_cast<std::size_t>(n));
            else if (errno == ENOTSUP)
                xattrs = false;
        }
        if (!xattrs) {
            if (const auto it = store.find(name); it != store.end())
                info = DosInfo{it->second.attributes, it->second.creation};
        }
        DirEntry entry;
        const bool isDirectory = S_ISDIR(st.stx_mode);
        entry.attributes = facts::effectiveAttributes(isDirectory, info);
        entry.size = isDirectory ? 0 : st.stx_size;
        entry.times.creation = facts::effectiveCreation(st, info);
        entry.times.lastAccess = toFileTime(st.stx_atime);
        entry.times.lastWrite = toFileTime(st.stx_mtime);
        entry.name = std::move(name);
        entries.push_back(std::move(entry));
    }
    ::close(statFd);
    return true;
}

}  // namespace kv::sys
