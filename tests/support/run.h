#pragma once
// Runs a tool from an argument list (never through a shell) and waits for it.

#include <optional>
#include <string>
#include <vector>

namespace kv::test {

/// The tool's output when capture is set (trailing line breaks removed), an empty text
/// otherwise; nullopt when it could not start or did not exit with 0. A daemon that stays
/// (a FUSE driver) must not capture: it keeps the pipe open.
std::optional<std::string> RunTool(std::vector<std::string> args, bool capture = false);

}  // namespace kv::test
