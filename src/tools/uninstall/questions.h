#pragma once
// The message boxes of Uninstall. On a simulated station ([simulation] system = true) a test
// answers them instead of a person: KV7000_ANSWERS holds the answers in order ("yes", "no",
// "ok", separated by commas; No once they run out), and every box is written to
// system-actions.log with the answer it got. Elsewhere that variable is ignored.
#include <memory>
#include <string>

namespace kv::uninstall {

/// The window toolkit for the boxes, for the whole run: started with the first box a person
/// answers (a run whose boxes are all answered by a test starts none), ended with this object.
class Toolkit {
public:
    Toolkit(int& argc, char** argv);
    ~Toolkit();
    Toolkit(const Toolkit&) = delete;
    Toolkit& operator=(const Toolkit&) = delete;

    void start();

private:
    struct Started;
    int& argc_;
    char** argv_;
    std::unique_ptr<Started> started_;
};

enum class Icon { None, Question, Warning, Error };

/// Shows a box; true for Yes (or OK in a box with only OK).
bool Ask(const std::string& caption, const std::string& text, Icon icon);
/// A box with OK only.
void Tell(const std::string& caption, const std::string& text, Icon icon);

}  // namespace kv::uninstall
