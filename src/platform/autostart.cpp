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

std::string desktopString(const std::string& value) {
    std::string escaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        switch (value[i]) {
            case '\\': escaped += "\\\\"; break;
            case '\n': escaped += "\\n"; break;
            case '\t': escaped += "\\t"; break;
            case '\r': escaped += "\\r"; break;
            // A value's leading blanks would be taken for the blanks around "=".
            case ' ': escaped += i == 0 ? "\\s" : " "; break;
            default: escaped += value[i];
        }
    }
    return escaped;
}

std::string desktopUnescaped(const std::string& value) {
    std::string plain;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            plain += value[i];
            continue;
        }
        switch (value[++i]) {
            case 's': plain += ' '; break;
            case 'n': plain += '\n'; break;
            case 't': plain += '\t'; break;
            case 'r': plain += '\r'; break;
            case '\\': plain += '\\'; break;
            default: plain += '\\', plain += value[i];
        }
    }
    return plain;
}

std::vector<std::string> desktopArguments(const std::string& command) {
    std::vector<std::string> arguments;
    std::size_t i = 0;
    while (i < command.size()) {
        if (command[i] == ' ') {
            ++i;
            continue;
        }
        std::string argument;
        if (command[i] == '"') {
            for (++i; i < command.size() && command[i] != '"'; ++i) {
                if (command[i] == '\\' && i + 1 < command.size()) ++i;
                argument += command[i];
            }
            ++i;  // the closing quote
        } else {
            for (; i < command.size() && command[i] != ' '; ++i) argument += command[i];
        }
        // "%%" is a "%"; field codes are not the station's.
        std::string unpercent;
        for (std::size_t k = 0; k < argument.size(); ++k) {
            unpercent += argument[k];
            if (argument[k] == '%' && k + 1 < argument.size() && argument[k + 1] == '%') ++k;
        }
        arguments.push_back(unpercent);
    }
    return arguments;
}

std::optional<std::string> readAutostart() {
    std::ifstream in(autostartEntryFile());
    if (!in) return std::nullopt;
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Exec=", 0) == 0) return desktopUnescaped(line.substr(5));
    return std::nullopt;
}

std::optional<fs::path> autostartProgram() {
    const auto command = readAutostart();
    if (!command) return std::nullopt;
    const auto arguments = desktopArguments(*command);
    std::size_t i = 0;
    // The entry may start the program through env with the station folder set.
    if (i < arguments.size() && arguments[i] == "/usr/bin/env") {
        ++i;
        while (i < arguments.size() && arguments[i].find('=') != std::string::npos) ++i;
    }
    if (i >= arguments.size() || arguments[i].empty()) return std::nullopt;
    return fs::path(arguments[i]);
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
                             "Exec=" + desktopString(exec) + "\n"
                             "Path=" + desktopString(program.parent_path().string()) + "\n"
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
