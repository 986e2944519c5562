// The quick channel setup against a simulated board: what the board receives while the
// operator changes the controls, what OK keeps, and what every other way out gives back.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

#include <memory>
#include <vector>

#include "engine/boards.h"
#include "engine/options.h"
#include "platform/registry.h"
#include "recorder/quicksetup.h"
#include "recorder/recorderstrings.h"
#include "simulator/simulated_bus.h"
#include "support/fixture.h"

namespace kv {
namespace {

using Commands = std::vector<sim::BoardCommand>;

class QuickSetupTest : public test::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        installRecorderStrings();
        options_ = std::make_unique<TOptions>();
        ProgramOptions = options_.get();
        // Channels 0, 1 and 3 start by level, channel 2 does not.
        auto& board = options_->Board[0];
        board.Channel[2].StartByLevel = false;
        board.Channel[2].AGC = false;
        bus_ = std::make_unique<sim::SimulatedBus>(sim::SimulatedBusOptions{.boards = 1, .speed = 1, .speech = false});
        recorder_ = std::make_unique<TRecorderKZ310>(*bus_);
        RecorderKZ310 = recorder_.get();
        recorder_->ProgramBoards();
        dialog_ = std::make_unique<TFormFastSetup>();
    }
    void TearDown() override {
        dialog_.reset();
        RecorderKZ310 = nullptr;
        recorder_.reset();
        bus_.reset();
        ProgramOptions = nullptr;
        options_.reset();
        StationTest::TearDown();
    }

    void open(int row) {
        dialog_->CurrentRow = [row] { return row; };
        dialog_->show();
        seen_ = bus_->board(0).commands().size();
    }
    // What the board received since the dialog opened, or since the last call; the fetch
    // thread's pings aside.
    Commands sent() {
        const auto all = bus_->board(0).commands();
        Commands news;
        for (auto i = seen_; i < all.size(); ++i)
            if (all[i].code != Command::Ping) news.push_back(all[i]);
        seen_ = all.size();
        return news;
    }
    template <class T>
    T* control(const char* name) {
        auto* w = dialog_->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    TChannelKZ310& live(int c) { return *recorder_->Boards[0]->Channels[static_cast<std::size_t>(c)]; }
    std::int32_t trim(int c) { return live(c).Writers[0]->TailTrim.load(); }
    static std::string channelKey(int c) {
        return std::string(RecorderKey) + "\\Board0\\Channel" + std::to_string(c);
    }

    std::unique_ptr<TOptions> options_;
    std::unique_ptr<sim::SimulatedBus> bus_;
    std::unique_ptr<TRecorderKZ310> recorder_;
    std::unique_ptr<TFormFastSetup> dialog_;
    std::size_t seen_ = 0;
};

TEST_F(QuickSetupTest, LiveChangesReachTheBoardAndCancelSendsTheStoredValuesBack) {
    open(1);
    EXPECT_EQ(control<QLabel>("Label1")->text(), "Канал № 2 на плате 1");
    EXPECT_TRUE(sent().empty()) << "filling the controls sends nothing";

    control<QCheckBox>("CheckBoxLevelStart")->click();  // off for channel 1
    EXPECT_EQ(sent(), (Commands{{0x02, 0x09}}));
    EXPECT_FALSE(live(1).StartByLevel);
    EXPECT_EQ(trim(1), 0);
    EXPECT_FALSE(control<QSpinBox>("SpinEditStopLen")->isEnabled());
    control<QCheckBox>("CheckBoxLevelStart")->click();  // and on again
    EXPECT_EQ(sent(), (Commands{{0x02, 0x0B}}));
    control<QCheckBox>("CheckBoxLevelStart")->click();
    sent();

    control<QComboBox>("ComboBoxStartLevel")->setCurrentIndex(1);  // "Низкая"
    control<QSpinBox>("SpinEditStartLen")->setValue(217);
    EXPECT_EQ(sent(), (Commands{{0x00, 1 * 64 + 0x20 + 10}, {0x00, 1 * 64 + 0x20 + 31}}));
    control<QSpinBox>("SpinEditStopLen")->setValue(5);
    EXPECT_EQ(sent(), (Commands{{0x0F, 64 + 5}}));
    control<QCheckBox>("CheckBoxAGC")->click();  // channel 2 is off already
    EXPECT_EQ(sent(), (Commands{{0x0B, 0x09}}));
    control<QSpinBox>("SpinEditGain")->setValue(10);
    EXPECT_EQ(sent(), (Commands{{0x06, 0}}));
    control<QPushButton>("Button1")->click();
    EXPECT_EQ(sent(), (Commands{{0x0D, 0}}));

    control<QPushButton>("BitBtn2")->click();
    EXPECT_EQ(sent(), (Commands{{0x02, 0x0B}, {0x00, 1 * 64 + 10}, {0x0F, 64 + 10}, {0x0B, 0x0B}, {0x06, 127}}));
    EXPECT_FALSE(dialog_->isVisible());
    const auto& stored = options_->Board[0].Channel[1];
    EXPECT_TRUE(stored.StartByLevel);
    EXPECT_EQ(stored.StopLen, 10);
    EXPECT_EQ(stored.RecordGain, 127);
    EXPECT_TRUE(live(1).StartByLevel);
    EXPECT_EQ(trim(1), -8 * static_cast<std::int32_t>(live(1).BytesPerSecond()));
    EXPECT_FALSE(sys::Registry::instance().valueExists(channelKey(1), "StopLen")) << "Cancel writes nothing";
}

TEST_F(QuickSetupTest, ClosingTheWindowIsCancel) {
    open(3);
    control<QSpinBox>("SpinEditGain")->setValue(0);
    control<QSpinBox>("SpinEditStopLen")->setValue(20);
    sent();
    dialog_->close();
    EXPECT_EQ(sent(), (Commands{{0x0F, 3 * 64 + 10}, {0x08, 127}}));
    EXPECT_EQ(options_->Board[0].Channel[3].RecordGain, 127);
}

TEST_F(QuickSetupTest, OkKeepsEverythingAndTrimsByTheNewStopLength) {
    auto& stored = options_->Board[0].Channel[0];
    stored.StopLen = 10;
    open(0);
    const auto bps = static_cast<std::int32_t>(live(0).BytesPerSecond());
    EXPECT_EQ(control<QSpinBox>("SpinEditGain")->value(), -8) << "127 lies between the steps of -10 and -8 dB";
    // The board stops after three seconds now: the trim must not cut the eight of the old delay.
    control<QSpinBox>("SpinEditStopLen")->setValue(3);
    EXPECT_EQ(trim(0), -1 * bps);
    control<QSpinBox>("SpinEditDaysToStore")->setValue(0);
    EXPECT_EQ(control<QSpinBox>("SpinEditDaysToStore")->value(), 1) << "0 days would expire a record at once";
    control<QSpinBox>("SpinEditStopLen")->setValue(0);
    EXPECT_EQ(control<QSpinBox>("SpinEditStopLen")->value(), 1);
    control<QSpinBox>("SpinEditStopLen")->setValue(3);
    control<QSpinBox>("SpinEditDaysToStore")->setValue(30);
    control<QSpinBox>("SpinEditTimeOut")->setValue(20);
    control<QLineEdit>("EditChannelName")->setText("Диспетчер");
    control<QPlainTextEdit>("MemoAutoNote")->setPlainText(QString(200, QChar(u'ж')));
    sent();

    control<QPushButton>("BitBtn1")->click();
    EXPECT_TRUE(sent().empty()) << "OK sends nothing: the board has the values already";
    EXPECT_EQ(stored.StopLen, 3);
    EXPECT_EQ(stored.RecordGain, 145) << "the code of -8 dB";
    EXPECT_EQ(stored.DaysToStore, 30);
    EXPECT_EQ(stored.TimeoutSeconds, 1200);
    EXPECT_EQ(stored.Name, "Диспетчер");
    EXPECT_EQ(QString::fromStdString(stored.AutoNote).size(), 127);
    EXPECT_EQ(trim(0), -1 * bps);
    EXPECT_EQ(live(0).Header.DaysToKeep, 30);
    EXPECT_EQ(live(0).Header.ChannelName, "Диспетчер");
    EXPECT_EQ(live(0).Header.Comment, stored.AutoNote);
    EXPECT_EQ(live(0).TimeoutSeconds.load(), 1200);

    // The registry holds the new values, and a fresh read of the settings agrees.
    TOptions reread;
    const auto& again = reread.Board[0].Channel[0];
    EXPECT_EQ(again.StopLen, 3);
    EXPECT_EQ(again.RecordGain, 145);
    EXPECT_EQ(again.DaysToStore, 30);
    EXPECT_EQ(again.TimeoutSeconds, 1200);
    EXPECT_EQ(again.Name, "Диспетчер");
    EXPECT_EQ(again.AutoNote, stored.AutoNote);
    EXPECT_TRUE(again.StartByLevel);
}

TEST_F(QuickSetupTest, ARowBeyondTheChannelsOpensTheFirstChannel) {
    open(9);  // one board: four channels
    EXPECT_EQ(dialog_->Row, 0);
    EXPECT_EQ(control<QLabel>("Label1")->text(), "Канал № 1 на плате 1");
    control<QSpinBox>("SpinEditGain")->setValue(-20);
    EXPECT_EQ(sent(), (Commands{{0x05, 255}}));
    dialog_->reject();
}

TEST_F(QuickSetupTest, WithoutBoardsNothingIsSentAndOkStillStores) {
    RecorderKZ310 = nullptr;
    open(0);
    control<QCheckBox>("CheckBoxLevelStart")->click();
    control<QSpinBox>("SpinEditGain")->setValue(0);
    control<QPushButton>("BitBtn1")->click();
    EXPECT_TRUE(sent().empty());
    EXPECT_FALSE(options_->Board[0].Channel[0].StartByLevel);
    EXPECT_TRUE(live(0).StartByLevel) << "the live channel is not touched";
    EXPECT_EQ(TOptions().Board[0].Channel[0].RecordGain, 40) << "the code of 0 dB";
}

}  // namespace
}  // namespace kv
