// The Mixer: several channels of records on one time axis, heard together.
#include <QApplication>
#include <QDialog>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTranslator>

#include <memory>

#include "controls/guardedapplication.h"
#include "controls/strings.h"
#include "foundation/record.h"
#include "foundation/strings.h"
#include "mixer/core/strings.h"
#include "mixer/mainwindow.h"
#include "mixer/mixerstrings.h"
#include "platform/instance.h"
#include "platform/limits.h"
#include "platform/shutdown.h"
#include "platform/sysinfo.h"
#include "simulator/station_bus.h"

int main(int argc, char** argv) {
    kv::installFoundationStrings();
    kv::installControlsStrings();
    kv::mixer::installMixerCoreStrings();
    kv::installMixerStrings();
    kv::LoadHeaderTextTemplate();
    // SIGTERM and SIGINT are taken by a thread of their own: the close is asked for whatever
    // the main thread does.
    kv::sys::takeShutdownSignals();
    // One open temporary file per loaded record: thousands of records need more than the
    // usual 1024 descriptors.
    kv::sys::raiseOpenFileLimit();

    // One Mixer per station: a second start brings the first to the front.
    kv::sys::WindowClass mainClass;
    if (!mainClass.claim(kv::TFormKV7KMixer::WindowClass)) {
        kv::sys::activateWindow(kv::TFormKV7KMixer::WindowClass);
        return -1;
    }

    // An error that escapes an event handler is logged and shown, and the Mixer goes on.
    kv::TGuardedApplication app(argc, argv);
    if (const auto missing = kv::sys::unsupportedSystem()) {
        QMessageBox::critical(nullptr, "Error", QString::fromStdString(*missing));
        return -1;
    }
    QApplication::setApplicationName("Mixer 7000");
    QTranslator qtTexts;
    if (qtTexts.load("qtbase_ru", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&qtTexts);
    }

    // The boards of this station: simulated ones when machine.toml says so.
    std::unique_ptr<kv::usb::Bus> bus = kv::sim::OpenStationBus();
    kv::mixer::TMixerOutputs outputs;
    outputs.Bus = bus.get();
    int exitCode = 0;
    // SIGTERM and SIGINT are a system shutdown: an orderly close without questions. It is
    // listened for before the window exists, since building it may already ask a question.
    kv::TFormKV7KMixer* current = nullptr;
    bool stopping = false;
    QSocketNotifier shutdown(kv::sys::shutdownDescriptor(), QSocketNotifier::Read);
    QObject::connect(&shutdown, &QSocketNotifier::activated, &app, [&] {
        if (stopping) return;
        stopping = true;
        // A question or warning open at that moment is answered with Cancel, or its own
        // event loop would keep the program alive.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible()) dialog->reject();
        }
        if (current) current->SystemShutdown();
        QCoreApplication::quit();
    });
    {
        kv::TFormKV7KMixer window(outputs);
        current = &window;
        if (stopping) return 0;  // asked to end while the window was being built
        QSocketNotifier requests(mainClass.descriptor(), QSocketNotifier::Read);
        QObject::connect(&requests, &QSocketNotifier::activated, &window, [&] {
            for (auto r : mainClass.poll()) {
                if (r == kv::sys::WindowClass::Request::Activate) {
                    window.showNormal();
                    window.raise();
                    window.activateWindow();
                }
            }
        });
        // The help window must not keep the program, and its temporary files, alive.
        QObject::connect(&window, &kv::TFormKV7KMixer::Closed, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        window.show();
        try {
            exitCode = QApplication::exec();
        } catch (const std::exception& e) {
            QMessageBox::critical(nullptr, window.windowTitle(), QString::fromUtf8(e.what()));
            exitCode = 0;
        }
        current = nullptr;
    }
    return exitCode;
}
