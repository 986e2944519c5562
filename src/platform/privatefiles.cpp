#include "platform/privatefiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/errors.h"

namespace kv::sys {

bool makePrivateFolder(const std::string& hostPath) {
    if (::mkdir(hostPath.c_str(), 0700) == 0) return true;
    if (errno != EEXIST) {
        setLastError(fromErrno(errno));
        return false;
    }
    // Somebody else's folder, or a link planted where ours should be, would let another user
    // read what is recorded.
    struct stat st {};
    if (::lstat(hostPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        setLastError(fromErrno(EACCES));
        return false;
    }
    if ((st.st_mode & 0077) != 0 && ::chmod(hostPath.c_str(), 0700) != 0) {
        setLastError(fromErrno(errno));
        return false;
    }
    return true;
}

std::string makePrivateTempFolder(const std::string& prefix) {
    std::error_code error;
    const auto base = std::filesystem::temp_directory_path(error);
    if (error) return {};
    std::string pattern = (base / (prefix + "XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {  // mkdtemp makes it 0700
        setLastError(fromErrno(errno));
        return {};
    }
    return name.data();
}

std::string createPrivateFile(const std::string& folder, const std::string& prefix) {
    std::string pattern = (std::filesystem::path(folder) / (prefix + "XXXXXX.tmp")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemps(name.data(), 4, O_CLOEXEC);  // O_EXCL, mode 0600
    if (fd < 0) {
        setLastError(fromErrno(errno));
        return {};
    }
    ::fchmod(fd, 0600);  // whatever the umask
    ::close(fd);
    return name.data();
}

}  // namespace kv::sys
