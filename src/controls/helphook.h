#pragma once
// The program-wide help handler: help buttons, F1 and the help menu all come here and end in
// the one help window of the program, showing the program's HTML help file.
#include <QObject>

#include <filesystem>
#include <memory>

class QWidget;

namespace kv {

class THelpWindow;

/// The requests a window can make.
enum class HelpCommand : unsigned {
    Context = 1,         // data: the context number
    Quit = 2,            // closes the help window
    ContextPopup = 8,    // as Context
    Key = 0x101,         // the index of the file
};

class THelpHook : public QObject {
    Q_OBJECT

public:
    /// The program's handler, created on first use and removed when the application ends.
    /// It watches the application for F1.
    static THelpHook& Instance();

    /// The help file; by default the program's base name with ".html", beside the program.
    void SetHelpFile(std::filesystem::path file) { helpFile_ = std::move(file); }
    const std::filesystem::path& HelpFile() const { return helpFile_; }

    /// Carries out a request; any command not listed shows the file from its top. The
    /// application's own help engine is never asked, so this answers true.
    bool HelpHook(unsigned command, int data);
    bool Request(HelpCommand command, int data = 0) {
        return HelpHook(static_cast<unsigned>(command), data);
    }
    void ShowContext(int context) { Request(HelpCommand::Context, context); }

    /// The help window, once a request opened it.
    THelpWindow* Window() const { return window_.get(); }

    /// F1 within a widget (or any of its children) opens this context; 0 removes it.
    static void SetHelpContext(QWidget* widget, int context);
    /// The context of the nearest widget up from this one that has one, 0 for none.
    static int HelpContextOf(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    THelpHook();
    ~THelpHook() override;
    static void destroyInstance();
    THelpWindow& window();

    std::filesystem::path helpFile_;
    std::unique_ptr<THelpWindow> window_;
};

}  // namespace kv
