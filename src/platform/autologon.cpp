#include "platform/autologon.h"

#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "platform/errors.h"
#include "platform/replacefile.h"

namespace kv::sys::logon {

namespace fs = std::filesystem;

namespace {
constexpr std::size_t MaxNameLength = 32;
constexpr const char* UserKey = "autologin-user=";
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
    return replaceFile(dropInFile(root), text);
}

bool removeDropIn(const fs::path& root) {
    if (::unlink(dropInFile(root).c_str()) != 0 && errno != ENOENT) return failErrno();
    return true;
}

}  // namespace kv::sys::logon
