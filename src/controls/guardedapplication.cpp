#include "controls/guardedapplication.h"

#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <exception>

namespace kv {

void TGuardedApplication::LogError(const std::string& text) {
    std::fprintf(stderr, "%s: unexpected error: %s\n",
                 QCoreApplication::applicationName().toLocal8Bit().constData(), text.c_str());
    std::fflush(stderr);
}

TGuardedApplication::TGuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

void TGuardedApplication::SetReport(Report report) {
    Reporter = std::move(report);
}

bool TGuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        Tell(e.what());
    } catch (...) {
        Tell("unknown exception");
    }
    return false;
}

void TGuardedApplication::Tell(const std::string& text) {
    ++Caught;
    if (Reporter) {
        Reporter(text);
        return;
    }
    LogError(text);
    // The box opens once the handler that threw has been left, and one at a time: an error
    // that repeats on every timer tick is logged each time but shown once.
    if (Telling) return;
    Telling = true;
    QTimer::singleShot(0, this, [this, text] {
        QMessageBox::critical(activeWindow(), applicationName(), QString::fromStdString(text));
        Telling = false;
    });
}

}  // namespace kv
