#pragma once
// System actions of a simulated station. When machine.toml says [simulation] system = true,
// what would change the computer (its clock, a restart, the screen saver, the automatic logon,
// the autostart entry) is written as one line to system-actions.log in the station folder
// instead, so that a test or a demonstration never changes the computer it runs on.
#include <string>

namespace kv::sys {

/// True on a station whose system actions are simulated.
bool systemSimulated();
/// Appends "<local time> <action>" to system-actions.log. False with the last error.
bool logSystemAction(const std::string& action);

}  // namespace kv::sys
