#pragma once
// The Recorder's autostart entry: an XDG autostart file, so that the desktop starts the
// station when its user logs in. Uninstall removes it by the same name.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kv::sys {

constexpr const char* AutostartEntryName = "kv7000-recorder.desktop";

/// $XDG_CONFIG_HOME/autostart/kv7000-recorder.desktop (~/.config by default). On a station
/// with simulated system actions the folder "autostart" of the station folder stands in for it.
std::filesystem::path autostartEntryFile();

/// The command line of the entry (its Exec value with the string escapes undone), or nullopt
/// when there is none (or it cannot be read).
std::optional<std::string> readAutostart();
/// The program the entry starts (past "/usr/bin/env" and its settings), or nullopt.
std::optional<std::filesystem::path> autostartProgram();

/// Writes the entry: program (an absolute path) started from its own folder, with the station
/// folder this program uses when one was set. Written whole or not at all. False with the
/// last error.
bool writeAutostart(const std::filesystem::path& program);

/// Removes the entry; one that is not there is no failure.
bool removeAutostart();

/// The Exec line's quoting of one argument (the desktop entry rules: double quotes, with
/// ", `, $ and \ escaped, and % doubled).
std::string desktopQuoted(const std::string& argument);
/// A string value of a desktop entry: \ as \\, line breaks, tabs and a leading blank as
/// \n, \r, \t and \s. An Exec value is quoted first and then escaped so, which makes a
/// backslash inside a quoted argument four.
std::string desktopString(const std::string& value);
std::string desktopUnescaped(const std::string& value);
/// The arguments of an Exec command line (string escapes already undone).
std::vector<std::string> desktopArguments(const std::string& command);

}  // namespace kv::sys
