#include "controls/helpwindow.h"

#include <QApplication>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <system_error>

#include "controls/icons.h"
#include "controls/strings.h"

namespace kv {

THelpWindow::THelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QString::fromStdString(LoadStr(CStr::HelpCaption)));
    setWindowIcon(ControlsIcon(QStringLiteral("help")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    browser_ = new QTextBrowser(this);
    browser_->setOpenExternalLinks(true);
    layout->addWidget(browser_);
    resize(sizeHint());
}

THelpWindow::~THelpWindow() = default;

QString THelpWindow::Anchor(int context) {
    return QString::number(context);
}

void THelpWindow::ShowAt(const std::filesystem::path& file, const QString& anchor) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        browser_->clear();
        browser_->setPlainText(QString::fromStdString(LoadStr(CStr::HelpFileMissing)) +
                               QString::fromStdString(file.string()));
    } else {
        QUrl url = QUrl::fromLocalFile(QString::fromStdString(file.string()));
        if (!anchor.isEmpty()) url.setFragment(anchor);
        if (browser_->source().adjusted(QUrl::RemoveFragment) == url.adjusted(QUrl::RemoveFragment) &&
            !anchor.isEmpty()) {
            // The same file: only move to the anchor, keeping the reader's history.
            browser_->setSource(url);
            browser_->scrollToAnchor(anchor);
        } else {
            browser_->setSource(url);
        }
    }
    // Asked for from a modal dialog, the help must be modal over it too: a modal dialog
    // takes every click and key from the other windows, and the help could not be read.
    const QWidget* modal = QApplication::activeModalWidget();
    const Qt::WindowModality modality = modal && modal != this ? Qt::ApplicationModal : Qt::NonModal;
    if (modality != windowModality()) {
        hide();  // the modality takes effect when the window is shown again
        setWindowModality(modality);
    }
    if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
    raise();
    activateWindow();
}

QUrl THelpWindow::Source() const { return browser_->source(); }

}  // namespace kv
