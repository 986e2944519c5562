#include "platform/replacefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/errors.h"
#include "platform/fs_fd.h"

namespace kv::sys {

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const auto n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool replaceFile(const std::filesystem::path& file, std::string_view text, mode_t mode) {
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return fail(fromErrno(ec.value()));
    const std::filesystem::path temporary = file.string() + ".tmp";
    UniqueFd out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (!out) return failErrno();
    // fchmod: the umask must not widen or narrow what the caller asked for.
    const bool written = ::fchmod(out.get(), mode) == 0 && writeAll(out.get(), text) &&
                         ::fsync(out.get()) == 0 && ::close(out.release()) == 0;
    if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) {
        const int err = errno;
        ::unlink(temporary.c_str());
        setLastError(fromErrno(err));
        return false;
    }
    const auto folder = file.has_parent_path() ? file.parent_path() : ".";
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir && ::fsync(dir.get()) == 0 ? true : failErrno();
}

}  // namespace kv::sys
