// A re-open of the boards through the real main window on one simulated board: the channel
// grid comes back with every channel, and what the engine tells it still reaches its rows.
#include <gtest/gtest.h>

#include "controls/channelsgrid.h"
#include "engine/boards.h"
#include "engine/gui.h"
#include "main_window.h"
#include "pump_events.h"

namespace kv {
namespace {

class BoardReopen : public test::MainWindowTest {};

TEST_F(BoardReopen, TheGridHoldsEveryChannelAgainAndFollowsTheNewBoards) {
    ASSERT_NO_FATAL_FAILURE(showWindow());
    auto* grid = window_->findChild<TChannelsGrid*>("ChannelsGrid1");
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->rowCount(), 4);

    for (int reopen = 1; reopen <= 2; ++reopen) {
        SCOPED_TRACE(reopen);
        auto* recorder = RecorderKZ310.load();
        ASSERT_NE(recorder, nullptr);
        recorder->DriverRestartRequested = 1;  // as the fetch thread sets it after a silence
        ASSERT_TRUE(test::pumpEventsUntil(
            [&] { return RecorderKZ310.load()->DriverRestartRequested.load() == 0; }));

        EXPECT_EQ(grid->rowCount(), 4);
        EXPECT_EQ(grid->RowsAdded(), 4);
        for (int row = 0; row < 4; ++row) EXPECT_EQ(grid->Lamp(row), LampState::Ready) << row;
        // A level from the new boards lands on its row.
        grid->SetLevel(2, 0);
        TThreadGUI::PostLevel(2, 5);
        EXPECT_TRUE(test::pumpEventsUntil([&] { return grid->Level(2) == 5; }));
    }
}

}  // namespace
}  // namespace kv
