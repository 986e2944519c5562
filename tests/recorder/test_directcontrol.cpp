// Hearing one channel directly, through the real main window on one simulated board: the
// box's three states come in their order, and the status bar's lamps show which channel is
// heard, also when the heard channel follows the grid's selection.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>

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
#include "main_window.h"
#include "support/fixture.h"

namespace kv {
namespace {

class DirectControl : public test::MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        options_->UserRights[1] = 127;  // the user without password may do everything
        ASSERT_NO_FATAL_FAILURE(showWindow());
        grid_ = window_->findChild<TChannelsGrid*>("ChannelsGrid1");
        box_ = window_->findChild<QCheckBox*>("CheckBoxDirectControl");
        lamps_ = window_->findChild<TStatusLamps*>("StatusBarLamps");
    }
    // The colour in the middle of channel row i's lamp.
    QColor Lamp(int i) {
        const QImage image = lamps_->grab().toImage();
        return image.pixelColor((i + 1) * 4 + 1, image.height() / 2);
    }
    static bool Heard(const QColor& c) { return c == QColor(Qt::blue) || c == QColor(0, 0, 128); }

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
