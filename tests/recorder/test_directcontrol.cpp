// Hearing one channel directly, through the real main window on one simulated board: the
// box's three states come in their order, and the status bar's lamps show which channel is
// heard, also when the heard channel follows the grid's selection.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QSocketNotifier>

#include <chrono>
#include <functional>
#include <memory>

#include "controls/channelsgrid.h"
#include "engine/alerts.h"
#include "engine/gui.h"
#include "engine/mainthread.h"
#include "engine/options.h"
#include "engine/threadcopy.h"
#include "recorder/alertwindow.h"
#include "recorder/mainwindow.h"
#include "recorder/recorderstrings.h"
#include "recorder/statuslamps.h"
#include "recorder/texts.h"
#include "pump_events.h"
#include "support/fixture.h"

static void InitRecorderResources() {
    Q_INIT_RESOURCE(mainwindow);
    Q_INIT_RESOURCE(recorder);
}

namespace kv {
namespace {

class DirectControl : public test::StationTest {
protected:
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
        options_->UserRights[1] = 127;  // the user without password may do everything
        ProgramOptions = options_.get();
        alerts_ = std::make_unique<TFormAlert>();
        FormAlert = alerts_.get();
        window_ = std::make_unique<TFormKZ310Recorder>();
        window_->show();
        window_->FormShow(nullptr);
        ASSERT_TRUE(test::pumpEventsUntil([] { return CopyQueueLoaded.load(); }));
        grid_ = window_->findChild<TChannelsGrid*>("ChannelsGrid1");
        box_ = window_->findChild<QCheckBox*>("CheckBoxDirectControl");
        lamps_ = window_->findChild<TStatusLamps*>("StatusBarLamps");
    }
    void TearDown() override {
        window_.reset();
        FormAlert = nullptr;
        alerts_.reset();
        AlertMinSeverity = SevDebug;  // the alert window's settings raised it
        ProgramOptions = nullptr;
        options_.reset();
        work_.reset();
        StationTest::TearDown();
    }

    // The colour in the middle of channel row i's lamp.
    QColor Lamp(int i) {
        const QImage image = lamps_->grab().toImage();
        return image.pixelColor((i + 1) * 4 + 1, image.height() / 2);
    }
    static bool Heard(const QColor& c) { return c == QColor(Qt::blue) || c == QColor(0, 0, 128); }

    std::unique_ptr<QSocketNotifier> work_;
    std::unique_ptr<TOptions> options_;
    std::unique_ptr<TFormAlert> alerts_;
    std::unique_ptr<TFormKZ310Recorder> window_;
    TChannelsGrid* grid_ = nullptr;
    QCheckBox* box_ = nullptr;
    TStatusLamps* lamps_ = nullptr;
};

TEST_F(DirectControl, TheBoxStepsNobodyChosenFollowingAndTheLampsShowWhoIsHeard) {
    ASSERT_EQ(grid_->rowCount(), 4);
    grid_->setCurrentCell(1, 0);
    box_->click();
    EXPECT_EQ(box_->checkState(), Qt::Checked);
    EXPECT_EQ(DirectControlChannel, 1);
    EXPECT_TRUE(Heard(Lamp(1)));

    // Grayed: the selection leads, and the lamp moves once the output has followed.
    box_->click();
    EXPECT_EQ(box_->checkState(), Qt::PartiallyChecked);
    grid_->setCurrentCell(3, 0);
    ASSERT_TRUE(test::pumpEventsUntil([this] { return grid_->DirectControlID() == 3; }));
    EXPECT_EQ(DirectControlChannel, 3);
    EXPECT_TRUE(Heard(Lamp(3)));
    EXPECT_FALSE(Heard(Lamp(1)));

    box_->click();
    EXPECT_EQ(box_->checkState(), Qt::Unchecked);
    EXPECT_EQ(DirectControlChannel, -1);
    EXPECT_FALSE(Heard(Lamp(3)));
}

}  // namespace
}  // namespace kv
