#pragma once
// The Recorder's real main window on a station of one simulated board, the main thread's
// work run from the window toolkit's events as in the program.
#include <QApplication>
#include <QSocketNotifier>

#include <functional>
#include <memory>

#include "engine/alerts.h"
#include "engine/mainthread.h"
#include "engine/options.h"
#include "engine/threadcopy.h"
#include "pump_events.h"
#include "recorder/alertwindow.h"
#include "recorder/mainwindow.h"
#include "recorder/recorderstrings.h"
#include "recorder/texts.h"
#include "support/fixture.h"

// The window's pictures; resources are registered from outside every namespace.
inline void InitRecorderResources() {
    Q_INIT_RESOURCE(mainwindow);
    Q_INIT_RESOURCE(recorder);
}

namespace kv::test {

class MainWindowTest : public StationTest {
protected:
    /// The station, the window's texts and the settings in options_, for the test to adjust
    /// before showWindow.
    void SetUp() override {
        StationTest::SetUp();
        writeMachine("[simulation]\nboards = 1\n");
        installRecorderStrings();
        installMainWindowStrings();
        InitRecorderResources();
        mainthread::Adopt();
        mainthread::Reopen();
        work_ = std::make_unique<QSocketNotifier>(mainthread::Descriptor(), QSocketNotifier::Read);
        QObject::connect(work_.get(), &QSocketNotifier::activated, [] { mainthread::RunPending(); });
        options_ = std::make_unique<TOptions>();
        ProgramOptions = options_.get();
    }
    /// Builds the main window with its alert window (prepare works on it before it shows),
    /// shows and activates it, and waits until it has loaded the copy queue.
    void showWindow(const std::function<void(TFormKZ310Recorder&)>& prepare = {}) {
        alerts_ = std::make_unique<TFormAlert>();
        FormAlert = alerts_.get();
        window_ = std::make_unique<TFormKZ310Recorder>();
        if (prepare) prepare(*window_);
        window_->show();
        window_->FormShow(nullptr);
        QApplication::setActiveWindow(window_.get());
        ASSERT_TRUE(pumpEventsUntil([] { return CopyQueueLoaded.load(); }));
    }
    void TearDown() override {
        window_.reset();
        FormAlert = nullptr;
        alerts_.reset();
        AlertMinSeverity = SevDebug;  // the alert window's settings raise it
        ProgramOptions = nullptr;
        options_.reset();
        work_.reset();
        StationTest::TearDown();
    }

    std::unique_ptr<QSocketNotifier> work_;
    std::unique_ptr<TOptions> options_;
    std::unique_ptr<TFormAlert> alerts_;
    std::unique_ptr<TFormKZ310Recorder> window_;
};

}  // namespace kv::test
