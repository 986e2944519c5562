#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <mutex>
#include <utility>

#include "platform/errors.h"
#include "platform/fs_fd.h"
#include "platform/registry_tree.h"
#include "platform/replacefile.h"

namespace kv::sys {
namespace {

using registry::Edit;

constexpr mode_t PrivateMode = 0600;
// A file that does not parse is the operator's to mend: no write may replace it.
constexpr std::uint32_t BrokenFileError = Crc;

// What tells one version of the file from the next: it is always replaced by a rename.
struct Version {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};

    static Version of(const struct stat& st) {
        return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    }
    bool operator==(const Version& o) const {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

bool readAll(int fd, std::string& out) {
    char buffer[8192];
    for (;;) {
        const auto n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

// TOML text must be valid UTF-8; a value that is not would leave a file nobody can read.
bool isUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 1;
        if (c >= 0xF0 && c <= 0xF4)
            n = 4;
        else if (c >= 0xE0)
            n = 3;
        else if (c >= 0xC2)
            n = 2;
        else if (c >= 0x80)
            return false;
        if (c > 0xF4 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += n;
    }
    return true;
}

// The text of a tree, or nothing when it would not parse back: a file the registry wrote must
// never be one it cannot read.
std::optional<std::string> serialize(const toml::table& root) {
    std::string text = registry::format(root);
    try {
        (void)toml::parse(text);
    } catch (const toml::parse_error&) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

struct Registry::Impl {
    std::filesystem::path file;
    std::mutex mutex;
    bool loaded = false;
    Version version;
    toml::table disk;  // the file as last read
    std::optional<ParseProblem> problem;
    std::vector<Edit> pending;  // this batch, in order
    toml::table view;           // disk with pending applied: what reads see
    int batchDepth = 0;
    std::uint32_t batchError = Ok;  // the first write of this batch that failed

    std::filesystem::path beside(const char* suffix) const {
        auto p = file;
        p += suffix;
        return p;
    }

    // Reads the file into disk. A missing file is an empty registry.
    bool load() {
        loaded = true;
        disk = {};
        problem.reset();
        version = {};
        UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd) return errno == ENOENT || failErrno();
        struct stat st {};
        std::string text;
        if (::fstat(fd.get(), &st) != 0 || !readAll(fd.get(), text)) return failErrno();
        version = Version::of(st);
        try {
            disk = toml::parse(text, file.string());
        } catch (const toml::parse_error& e) {
            problem = ParseProblem{file.string(), static_cast<int>(e.source().begin.line),
                                   std::string(e.description())};
            return fail(BrokenFileError);
        }
        return true;
    }

    void rebuildView() {
        view = disk;
        for (const auto& edit : pending) registry::apply(view, edit);
    }

    // Follows the file on disk: read again when another program replaced it.
    void refresh() {
        struct stat st {};
        const Version now = ::stat(file.c_str(), &st) == 0 ? Version::of(st) : Version{};
        if (loaded && now == version) return;
        load();
        rebuildView();
    }

    // Reads see nothing of a broken file.
    const toml::table* readable() {
        refresh();
        return problem ? nullptr : &view;
    }

    bool change(Edit edit) {
        refresh();
        if (problem) return refuse(BrokenFileError);
        registry::apply(view, edit);
        pending.push_back(std::move(edit));
        return batchDepth > 0 || commit();
    }

    // A failed write also fails the commit of its batch.
    bool refuse(std::uint32_t error) {
        if (batchDepth > 0 && batchError == Ok) batchError = error;
        return fail(error);
    }

    bool commitBatch() {
        const std::uint32_t error = std::exchange(batchError, Ok);
        const bool saved = commit();
        return error == Ok ? saved : fail(error);
    }

    // One batch: under the lock, read the file again, apply the batch, replace the file.
    bool commit() {
        if (pending.empty()) return true;
        const std::vector<Edit> edits = std::move(pending);
        pending.clear();
        loaded = false;  // whatever happens, the next read looks at the disk again

        UniqueFd lock(::open(beside(".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, PrivateMode));
        if (!lock) return failErrno();
        while (::flock(lock.get(), LOCK_EX) != 0) {
            if (errno != EINTR) return failErrno();
        }
        if (!load()) {
            rebuildView();
            return false;
        }
        for (const auto& edit : edits) registry::apply(disk, edit);
        const auto text = serialize(disk);
        if (!text) {
            load();
            rebuildView();
            return fail(BrokenFileError);
        }
        if (!replaceFile(*text)) {
            const auto error = lastError();
            load();
            rebuildView();
            return fail(error);
        }
        struct stat st {};
        if (::stat(file.c_str(), &st) == 0) {
            version = Version::of(st);
            loaded = true;
        }
        rebuildView();
        return true;
    }

    // The new text appears whole or not at all, and survives a power failure once renamed.
    bool replaceFile(const std::string& text) { return sys::replaceFile(file, text, PrivateMode); }
};

Registry& Registry::instance() {
    static std::mutex mutex;
    // Earlier registries stay alive: a reference handed out before KV7000_HOME changed
    // must not dangle.
    static std::vector<std::unique_ptr<Registry>> all;
    std::lock_guard lock(mutex);
    const auto file = stationFile("registry.toml");
    for (const auto& r : all) {
        if (r->impl_->file == file) return *r;
    }
    return *all.emplace_back(std::make_unique<Registry>(file));
}

bool installFirstSettings(const std::filesystem::path& shipped, const std::filesystem::path& target) {
    std::error_code ec;
    if (std::filesystem::exists(target, ec) || !std::filesystem::exists(shipped, ec)) return true;
    std::ifstream in(shipped, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) return false;
    // Written under another name and renamed, so that a cut copy is never taken for settings.
    const auto temporary = target.string() + ".first";
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd) return false;
    const bool written = ::write(fd.get(), text.data(), text.size()) ==
                             static_cast<ssize_t>(text.size()) &&
                         ::fsync(fd.get()) == 0;
    fd.reset();
    // link() does not replace: settings that appeared meanwhile win.
    const bool placed = written && (::link(temporary.c_str(), target.c_str()) == 0 || errno == EEXIST);
    ::unlink(temporary.c_str());
    return placed;
}

bool installFirstSettings() {
    return installFirstSettings(programFile("first-settings.toml"), stationFile("registry.toml"));
}

Registry::Registry(std::filesystem::path file) : impl_(std::make_unique<Impl>()) {
    impl_->file = std::move(file);
}

Registry::~Registry() = default;

bool Registry::keyExists(const std::string& key) {
    std::lock_guard lock(impl_->mutex);
    const auto* root = impl_->readable();
    return root && registry::findKey(*root, registry::splitKey(key));
}

bool Registry::valueExists(const std::string& key, const std::string& name) {
    std::lock_guard lock(impl_->mutex);
    const auto* root = impl_->readable();
    return root && registry::findValue(*root, registry::splitKey(key), name);
}

bool Registry::readInt(const std::string& key, const std::string& name, std::int64_t& value) {
    std::lock_guard lock(impl_->mutex);
    const auto* root = impl_->readable();
    const auto* node = root ? registry::findValue(*root, registry::splitKey(key), name) : nullptr;
    if (node && node->is_integer()) {
        value = node->as_integer()->get();
        return true;
    }
    if (node && node->is_boolean()) {  // a person may have written true or false
        value = node->as_boolean()->get() ? 1 : 0;
        return true;
    }
    return fail(FileNotFound);
}

bool Registry::readString(const std::string& key, const std::string& name, std::string& value) {
    std::lock_guard lock(impl_->mutex);
    const auto* root = impl_->readable();
    const auto* node = root ? registry::findValue(*root, registry::splitKey(key), name) : nullptr;
    if (!node || !node->is_string()) return fail(FileNotFound);
    value = node->as_string()->get();
    return true;
}

std::vector<std::string> Registry::subkeys(const std::string& key) {
    std::lock_guard lock(impl_->mutex);
    std::vector<std::string> names;
    const auto* root = impl_->readable();
    if (const auto* table = root ? registry::findKey(*root, registry::splitKey(key)) : nullptr) {
        for (const auto& [name, node] : *table) {
            if (node.is_table()) names.emplace_back(name.str());
        }
    }
    return names;
}

std::vector<std::string> Registry::valueNames(const std::string& key) {
    std::lock_guard lock(impl_->mutex);
    std::vector<std::string> names;
    const auto* root = impl_->readable();
    if (const auto* table = root ? registry::findKey(*root, registry::splitKey(key)) : nullptr) {
        for (const auto& [name, node] : *table) {
            if (registry::isValue(node)) names.emplace_back(name.str());
        }
    }
    return names;
}

bool Registry::writeInt(const std::string& key, const std::string& name, std::int64_t value) {
    if (!isUtf8(key) || !isUtf8(name) || name.empty()) return fail(InvalidParameter);
    std::lock_guard lock(impl_->mutex);
    return impl_->change({Edit::Kind::SetInt, registry::splitKey(key), name, value, {}});
}

bool Registry::writeString(const std::string& key, const std::string& name,
                           const std::string& value) {
    if (!isUtf8(key) || !isUtf8(name) || name.empty() || !isUtf8(value)) {
        return fail(InvalidParameter);
    }
    std::lock_guard lock(impl_->mutex);
    return impl_->change({Edit::Kind::SetString, registry::splitKey(key), name, 0, value});
}

bool Registry::createKey(const std::string& key) {
    if (!isUtf8(key)) return fail(InvalidParameter);
    std::lock_guard lock(impl_->mutex);
    return impl_->change({Edit::Kind::CreateKey, registry::splitKey(key), {}, 0, {}});
}

bool Registry::deleteValue(const std::string& key, const std::string& name) {
    std::lock_guard lock(impl_->mutex);
    auto path = registry::splitKey(key);
    const auto* root = impl_->readable();
    if (!root) return impl_->refuse(BrokenFileError);
    if (!registry::findValue(*root, path, name)) return fail(FileNotFound);
    return impl_->change({Edit::Kind::DeleteValue, std::move(path), name, 0, {}});
}

bool Registry::deleteKey(const std::string& key) {
    std::lock_guard lock(impl_->mutex);
    auto path = registry::splitKey(key);
    if (path.empty()) return fail(InvalidParameter);
    const auto* root = impl_->readable();
    if (!root) return impl_->refuse(BrokenFileError);
    if (!registry::findKey(*root, path)) return fail(FileNotFound);
    return impl_->change({Edit::Kind::DeleteKey, std::move(path), {}, 0, {}});
}

void Registry::beginBatch() {
    std::lock_guard lock(impl_->mutex);
    ++impl_->batchDepth;
}

bool Registry::commitBatch() {
    std::lock_guard lock(impl_->mutex);
    if (impl_->batchDepth > 0 && --impl_->batchDepth > 0) return true;
    return impl_->commitBatch();
}

std::optional<ParseProblem> Registry::problem() {
    std::lock_guard lock(impl_->mutex);
    impl_->refresh();
    return impl_->problem;
}

}  // namespace kv::sys
