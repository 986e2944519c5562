#pragma once
// The help window: shows a program's HTML help file at the anchor of a help context. One
// window per program, reused and brought to the front by every request.
#include <QUrl>
#include <QWidget>

#include <filesystem>

class QTextBrowser;

namespace kv {

class THelpWindow : public QWidget {
    Q_OBJECT

public:
    explicit THelpWindow(QWidget* parent = nullptr);
    ~THelpWindow() override;

    /// The anchor of a context number in a help file is the number: <h2 id="300">.
    static QString Anchor(int context);
    /// The anchor of the index of a help file.
    static QString IndexAnchor() { return QStringLiteral("index"); }

    /// Shows the file at an anchor (empty: at its top) and brings the window to the front.
    void ShowAt(const std::filesystem::path& file, const QString& anchor);
    void ShowContext(const std::filesystem::path& file, int context) {
        ShowAt(file, Anchor(context));
    }

    /// What the window shows now: the file and the anchor as its fragment.
    QUrl Source() const;
    QTextBrowser* Browser() const { return browser_; }

    QSize sizeHint() const override { return {640, 480}; }

private:
    QTextBrowser* browser_;
};

}  // namespace kv
