#include "platform/autologon.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "platform/errors.h"
#include "platform/fs_fd.h"
#include "platform/replacefile.h"

namespace kv::sys::logon {

namespace fs = std::filesystem;

namespace {
constexpr std::size_t MaxNameLength = 32;
constexpr const char* UserKey = "autologin-user=";
constexpr const char* DropInFolders[] = {"etc", "lightdm", "lightdm.conf.d"};

// The drop-in's folder below root, reached without following a symbolic link on the way, so
// that a link planted under root cannot send the write elsewhere. Missing folders are made
// when create is set.
UniqueFd openDropInFolder(const fs::path& root, bool create) {
    UniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        failErrno();
        return folder;
    }
    for (const char* name : DropInFolders) {
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        UniqueFd next(::openat(folder.get(), name, flags));
        if (!next && errno == ENOENT && create) {
            if (::mkdirat(folder.get(), name, 0755) != 0 && errno != EEXIST) {
                failErrno();
                return {};
            }
            next.reset(::openat(folder.get(), name, flags));
        }
        if (!next) {
            failErrno();
            return {};
        }
        folder = std::move(next);
    }
    return folder;
}
}  // namespace

fs::path dropInFile(const fs::path& root) {
    return root / "etc/lightdm/lightdm.conf.d" / DropInName;
}

bool lightDmInstalled(const fs::path& root) {
    std::error_code ec;
    return fs::is_directory(root / "etc/lightdm", ec);
}

std::optional<std::string> autologinUser(const fs::path& root) {
    std::ifstream in(dropInFile(root));
    std::string line;
    while (in && std::getline(in, line)) {
        if (line.rfind(UserKey, 0) != 0) continue;
        std::string name = line.substr(std::char_traits<char>::length(UserKey));
        if (!name.empty()) return name;
    }
    return std::nullopt;
}

bool validAccountName(const std::string& name) {
    if (name.empty() || name.size() > MaxNameLength) return false;
    const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!lower(name[0]) && name[0] != '_') return false;
    for (char c : name)
        if (!lower(c) && !digit(c) && c != '_' && c != '-') return false;
    return true;
}

Account accountState(const fs::path& root, const std::string& name) {
    std::ifstream in(root / "etc/passwd");
    if (!in) return Account::Unknown;
    std::string line;
    while (std::getline(in, line))
        if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 &&
            line[name.size()] == ':')
            return Account::Present;
    return in.eof() ? Account::Missing : Account::Unknown;
}

bool writeDropIn(const fs::path& root, const std::string& name) {
    if (!validAccountName(name)) return fail(InvalidName);
    const std::string text = "# Written by KV 7000: the station's account logs in at boot.\n"
                             "[Seat:*]\n"
                             "autologin-user=" + name + "\n"
                             "autologin-user-timeout=0\n";
    const UniqueFd folder = openDropInFolder(root, true);
    if (!folder) return false;
    // Written beside it and renamed over it: a reader sees the old text or the new one, and a
    // link in its place is replaced, not followed.
    const std::string temporary = std::string(DropInName) + ".tmp";
    ::unlinkat(folder.get(), temporary.c_str(), 0);
    UniqueFd out(::openat(folder.get(), temporary.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!out) return failErrno();
    const bool written = ::fchmod(out.get(), 0644) == 0 && writeAll(out.get(), text) &&
                         ::fsync(out.get()) == 0 && ::close(out.release()) == 0;
    if (!written || ::renameat(folder.get(), temporary.c_str(), folder.get(), DropInName) != 0) {
        const int err = errno;
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        setLastError(fromErrno(err));
        return false;
    }
    return ::fsync(folder.get()) == 0 || failErrno();
}

bool removeDropIn(const fs::path& root) {
    const UniqueFd folder = openDropInFolder(root, false);
    if (!folder) return lastError() == FileNotFound || lastError() == PathNotFound;  // nothing to remove
    if (::unlinkat(folder.get(), DropInName, 0) != 0 && errno != ENOENT) return failErrno();
    return true;
}

}  // namespace kv::sys::logon
