#include "platform/fs_facts.h"

#include <fcntl.h>
#include <sys/xattr.h>

#include <cerrno>

#include "platform/attrstore.h"
#include "platform/errors.h"
#include "platform/fs_time.h"

namespace kv::sys::facts {

namespace {

// A version-5 record is 24 bytes; older writers made longer ones.
constexpr std::size_t ReadBufferSize = 256;

std::filesystem::path withoutTrailingSeparator(const std::filesystem::path& host) {
    return host.has_filename() || host == host.root_path() ? host : host.parent_path();
}

}  // namespace

bool statPath(const std::filesystem::path& host, struct statx& st) {
    if (::statx(AT_FDCWD, host.c_str(), AT_SYMLINK_NOFOLLOW, StatxFields, &st) == 0) return true;
    return failPath(host, errno);
}

bool failPath(const std::filesystem::path& host, int err) {
    if (err == ENOENT) {
        struct stat st {};
        const auto folder = folderOf(host);
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail(PathNotFound);
        return fail(FileNotFound);
    }
    return fail(fromErrno(err));
}

std::filesystem::path folderOf(const std::filesystem::path& host) {
    // A bare name from a command line lies in the current folder.
    auto folder = withoutTrailingSeparator(host).parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

std::string nameOf(const std::filesystem::path& host) {
    return withoutTrailingSeparator(host).filename().string();
}

DosInfo readStored(const std::filesystem::path& host) {
    unsigned char buffer[ReadBufferSize];
    const ssize_t n = ::lgetxattr(host.c_str(), DosAttribName, buffer, sizeof buffer);
    if (n >= 0) return decodeDosAttrib(buffer, static_cast<std::size_t>(n));
    if (errno != ENOTSUP) return {};
    const auto entry = attrstore::lookup(folderOf(host), nameOf(host));
    if (!entry) return {};
    return DosInfo{entry->attributes, entry->creation};
}

bool writeStored(const std::filesystem::path& host, bool isDirectory, std::uint32_t attributes,
                 FileTime creation) {
    // Folders carry the directory bit in their record, as other readers of it expect.
    attributes =
        (attributes & StoredAttributeMask) | (isDirectory ? std::uint32_t{AttrDirectory} : 0u);
    const auto bytes = encodeDosAttrib(attributes, creation);
    if (::lsetxattr(host.c_str(), DosAttribName, bytes.data(), bytes.size(), 0) == 0) return true;
    if (errno != ENOTSUP) return failPath(host, errno);
    return attrstore::update(folderOf(host), nameOf(host), attrstore::Entry{attributes, creation});
}

std::uint32_t effectiveAttributes(bool isDirectory, const DosInfo& info) {
    const std::uint32_t unmarked = isDirectory ? 0u : std::uint32_t{AttrArchive};
    std::uint32_t attributes =
        info.attributes ? (*info.attributes & StoredAttributeMask) : unmarked;
    if (isDirectory) attributes |= AttrDirectory;
    return attributes == 0 ? std::uint32_t{AttrNormal} : attributes;
}

FileTime effectiveCreation(const struct statx& st, const DosInfo& info) {
    return info.creation ? *info.creation : birthTime(st);
}

}  // namespace kv::sys::facts
