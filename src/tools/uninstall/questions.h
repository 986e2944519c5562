#pragma once
// The message boxes of Uninstall. On a simulated station ([simulation] system = true) a test
// answers them instead of a person: KV7000_ANSWERS holds the answers in order ("yes", "no",
// "ok", separated by commas; No once they run out), and every box is written to
// system-actions.log with the answer it got. Elsewhere that variable is ignored.
#include <string>

namespace kv::uninstall {

enum class Icon { None, Question, Warning, Error };

/// Shows a box; true for Yes (or OK in a box with only OK).
bool Ask(const std::string& caption, const std::string& text, Icon icon);
/// A box with OK only.
void Tell(const std::string& caption, const std::string& text, Icon icon);

}  // namespace kv::uninstall
