#include "platform/autostart.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/errors.h"
#include "platform/replacefile.h"
#include "platform/station.h"
#include "platform/systemactions.h"

namespace kv::sys {

namespace fs = std::filesystem;

namespace {

fs::path configHome() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return fs::path(home) / ".config";
    return {};
}

}  // namespace

fs::path autostartEntryFile() {
    const fs::path folder =
        systemSimulated() ? stationFolder() / "autostart" : configHome() / "autostart";
    return folder / AutostartEntryName;
}

std::string desktopQuoted(const std::string& argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    return quoted + "\"";
}

std::optional<std::string> readAutostart() {
    std::ifstream in(autostartEntryFile());
    if (!in) return std::nullopt;
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Exec=", 0) == 0) return line.substr(5);
    return std::nullopt;
}

bool writeAutostart(const fs::path& program) {
    if (program.is_relative()) return fail(InvalidParameter);
    std::string exec;
    // A station in a folder of its own is started in that folder again.
    if (const char* home = std::getenv("KV7000_HOME"); home && home[0] != '\0')
        exec = "/usr/bin/env " + desktopQuoted("KV7000_HOME=" + stationFolder().string()) + " ";
    exec += desktopQuoted(program.string());
    const std::string text = "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=KV 7000\n"
                             "Comment=Станция цифровой звукозаписи\n"
                             "Exec=" + exec + "\n"
                             "Path=" + program.parent_path().string() + "\n"
                             "Terminal=false\n"
                             "X-GNOME-Autostart-enabled=true\n";
    const fs::path file = autostartEntryFile();
    if (file.is_relative()) return fail(PathNotFound);  // no home folder to put it in
    if (systemSimulated() && !logSystemAction("autostart on " + program.string())) return false;
    return replaceFile(file, text);
}

bool removeAutostart() {
    const fs::path file = autostartEntryFile();
    if (systemSimulated() && !logSystemAction("autostart off")) return false;
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) return failErrno();
    return true;
}

}  // namespace kv::sys
