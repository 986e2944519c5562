// The Recorder: the station itself.
#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QScreen>
#include <QSocketNotifier>
#include <QTranslator>
#include <cstdio>

#include "engine/mainthread.h"
#include "engine/options.h"
#include "foundation/exceptions.h"
#include "foundation/record.h"
#include "platform/errors.h"
#include "platform/instance.h"
#include "platform/process.h"
#include "platform/shutdown.h"
#include "recorder/alertoptions.h"
#include "recorder/alertwindow.h"
#include "recorder/mainwindow.h"
#include "recorder/options.h"
#include "recorder/recorderstrings.h"
#include "recorder/simulatedhang.h"
#include "recorder/splash.h"
#include "recorder/texts.h"
#include "platform/notices.h"
#include "platform/sysinfo.h"
#include "platform/registry.h"
#include "platform/station.h"
#include "engine/alerts.h"
#include "controls/guardedapplication.h"

namespace {
constexpr const char* SplashClass = "TFormKZ310SplashScr";
constexpr const char* MainClass = "TFormKZ310Recorder";
}  // namespace

namespace kv {
// A registry.toml or machine.toml that does not parse is told to the operator with its line;
// the station runs on defaults meanwhile.
void ReportSettingsProblems() {
    auto say = [](const std::optional<sys::ParseProblem>& p) {
        if (!p) return;
        PostAlert(p->file + ", строка " + std::to_string(p->line) + ": " + p->message, SevError);
    };
    say(sys::Machine::current().problem());
    say(sys::Registry::instance().problem());
}
}  // namespace kv

namespace {
bool firstSettingsInstalled = true;
}  // namespace

namespace kv {
void ReportFirstSettings() {
    if (!firstSettingsInstalled)
        PostAlert("Не удалось записать первые настройки станции: " +
                      sys::stationFile("registry.toml").string(),
                  SevError);
}
}  // namespace kv

int main(int argc, char** argv) {
    // The pictures live in a static library: their resources are registered by hand.
    Q_INIT_RESOURCE(mainwindow);
    Q_INIT_RESOURCE(recorder);
    kv::installRecorderStrings();
    kv::installMainWindowStrings();
    kv::LoadHeaderTextTemplate();
    // SIGTERM and SIGINT are taken by a thread of their own: the close is asked for whatever
    // the main thread does.
    kv::sys::takeShutdownSignals();

    // One Recorder per station: a second start brings the first to the front.
    kv::sys::WindowClass splashClass, mainClass;
    if (!splashClass.claim(SplashClass) || kv::sys::findWindow(MainClass) != 0) {
        if (!splashClass.held() && kv::sys::lastError() != kv::sys::AlreadyExists)
            std::fprintf(stderr, "KV 7000: %s\n", kv::sys::lastErrorText().c_str());
        kv::sys::activateWindow(MainClass);
        kv::sys::activateWindow(SplashClass);
        return -1;
    }

    kv::TGuardedApplication app(argc, argv);
    // An error that escapes an event handler is an alert like any other: the alert window
    // shows it and the program log keeps it, and the station goes on recording.
    app.SetReport([](const std::string& text) {
        kv::TGuardedApplication::LogError(text);
        kv::PostAlert(text, 4);
    });
    if (const auto missing = kv::sys::unsupportedSystem()) {
        QMessageBox::critical(nullptr, "Error", QString::fromStdString(*missing));
        return -1;
    }
    kv::mainthread::Adopt();
    // Work that the engine's threads hand to the main thread (alerts, channel states).
    QSocketNotifier mainWork(kv::mainthread::Descriptor(), QSocketNotifier::Read);
    QObject::connect(&mainWork, &QSocketNotifier::activated, [] { kv::mainthread::RunPending(); });
    QApplication::setApplicationName("KV 7000");
    QTranslator qtTexts;
    if (qtTexts.load("qtbase_ru", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&qtTexts);
    }
    firstSettingsInstalled = kv::sys::installFirstSettings();
    kv::ProgramOptions = new kv::TOptions();

    auto* splash = new kv::TFormKZ310SplashScr;
    splash->SetMaximum(110);
    splash->show();
    splash->Advance(10);
    QApplication::processEvents();

    int exitCode = 0;
    bool restart = false;
    try {
        kv::TFormKZ310Recorder window;
        kv::TFormAlert alerts;
        kv::FormAlert = &alerts;
        kv::TFormOptions options(&window);
        kv::InstallOptionsDialog(window, options);
        kv::TFormAlertOptions alertOptions;
        kv::FormAlertOptions = &alertOptions;
        splash->Advance(10);
        mainClass.claim(MainClass);
        splashClass.release();
        // Requests of other programs (come to the front, the hang test) reach the main thread.
        QSocketNotifier requests(mainClass.descriptor(), QSocketNotifier::Read);
        QObject::connect(&requests, &QSocketNotifier::activated, &window, [&] {
            bool pinged = false;
            for (auto r : mainClass.poll()) {
                if (r == kv::sys::WindowClass::Request::Activate) {
                    window.showNormal();
                    window.showMaximized();
                    window.raise();
                    window.activateWindow();
                }
                pinged = pinged || r == kv::sys::WindowClass::Request::Ping;
            }
            if (pinged) kv::SimulatedHang();
        });
        // SIGTERM and SIGINT are a system shutdown: an orderly close without questions.
        QSocketNotifier shutdown(kv::sys::shutdownDescriptor(), QSocketNotifier::Read);
        QObject::connect(&shutdown, &QSocketNotifier::activated, &window,
                         [&] { window.SystemShutdown(); });
        // The screen's size first: without a window manager nobody maximizes the window.
        if (auto* screen = QGuiApplication::primaryScreen()) window.setGeometry(screen->availableGeometry());
        window.showMaximized();
        QApplication::processEvents();
        window.FormShow(splash);
        // Settings that could not be read are said once the alert window exists.
        kv::ReportSettingsProblems();
        kv::ReportFirstSettings();
        kv::sys::DeviceNotices notices;
        QSocketNotifier deviceNotices(notices.descriptor(), QSocketNotifier::Read);
        QObject::connect(&deviceNotices, &QSocketNotifier::activated, &window, [&] {
            for (const auto& notice : notices.read()) window.OnDeviceChange(notice);
        });
        exitCode = QApplication::exec();
        restart = window.RestartRequested;
    } catch (const kv::ERecorderException& e) {
        QMessageBox::critical(nullptr, "KV 7000", QString::fromStdString(e.what()));
    }
    delete kv::ProgramOptions;
    kv::ProgramOptions = nullptr;
    // The window is gone and with it the boards; the new copy must find the name free too.
    mainClass.release();
    splashClass.release();
    if (restart) kv::sys::startSelf();
    return exitCode;
}
