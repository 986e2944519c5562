#include "platform/replacefile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/errors.h"
#include "platform/fs_fd.h"

namespace kv::sys {

namespace fs = std::filesystem;

bool replaceFile(const fs::path& path, const std::string& text, unsigned mode) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return fail(fromErrno(ec.value()));
    const fs::path temporary = path.string() + ".new";
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (!fd) return failErrno();
    const char* p = text.data();
    std::size_t left = text.size();
    bool written = true;
    while (left > 0 && written) {
        const auto n = ::write(fd.get(), p, left);
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) {
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    if (!written || ::fdatasync(fd.get()) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return fail(fromErrno(error));
    }
    // The rename itself reaches the disk with the folder.
    UniqueFd folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder) ::fsync(folder.get());
    return true;
}

}  // namespace kv::sys
