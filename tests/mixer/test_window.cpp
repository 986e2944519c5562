// The Mixer's main window driven as the operator does: records loaded, a selection made with
// the mouse, playback started, paused, stopped and looped, channels removed.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QSpinBox>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "mixer/channelstrip.h"
#include "mixer/core/pcmfile.h"
#include "mixer/mainwindow.h"
#include "mixer/mixergrid.h"
#include "mixer/ruler.h"
#include "mixer/windowui.h"
#include "mixer_support.h"
#include "platform/registry.h"

namespace kv {
namespace {

using test::At;

class MixerWindow : public test::MixerTest {
protected:
    void SetUp() override {
        MixerTest::SetUp();
        // No warning box stops a test; a message box is only noted.
        auto& registry = sys::Registry::instance();
        registry.writeInt("Software\\Harkwell\\Mixer\\Messages", "0", 0);
        registry.writeInt("Software\\Harkwell\\Mixer\\Messages", "1", 0);
        shownBoxes_ = TWindowUi::MessageBox;
        TWindowUi::MessageBox = [this](QWidget*, const QString& text, const QString&, bool) {
            boxes_ << text;
        };
        mixer::TMixerOutputs outputs;
        outputs.SoundDevice = "null";  // ALSA's sink that takes everything at once
        outputs.RecorderRunning = &recorderRunning_;
        window_ = std::make_unique<TFormKV7KMixer>(outputs);
        window_->resize(900, 500);
        window_->show();
        QApplication::processEvents();
        window_->Timer1().stop();  // the tests tick it themselves
    }
    void TearDown() override {
        window_.reset();
        TWindowUi::MessageBox = shownBoxes_;
        MixerTest::TearDown();
    }

    // Two 8 s records of one channel an hour apart, and one of another channel.
    void loadThree() {
        const auto eight = test::Ramp(64000);
        ASSERT_EQ(window_->AddFiles({voice("0315_140509.0103", eight, At(0)),
                                     voice("0315_150509.0103", eight, At(3600)),
                                     voice("0315_140509.0104", eight, At(0), 1, 4)}),
                  3);
    }
    QPoint at(int x) const { return {x, 20}; }
    void tick(int times = 1) {
        for (int i = 0; i < times; ++i) window_->Timer1Timer();
    }
    /// Ticks as the timer would until done() holds; false after five seconds without.
    bool tickUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 100 && !done(); ++i) {
            QTest::qWait(TFormKV7KMixer::TimerPeriodMs);
            tick();
        }
        return done();
    }

    QAction* action(const char* name) const { return window_->findChild<QAction*>(name); }

    bool recorderRunning_ = true;  // the board stays out of these tests
    QStringList boxes_;
    decltype(TWindowUi::MessageBox) shownBoxes_;
    std::unique_ptr<TFormKV7KMixer> window_;
};

TEST_F(MixerWindow, TwoRecordsAnHourApartLieSideBySideAndTheRulerCountsRecordedTime) {
    loadThree();
    auto& grid = window_->Grid();
    EXPECT_TRUE(grid.isEnabled());
    EXPECT_EQ(grid.RowCount(), 2);
    const int L = grid.ColWidth0(), W = grid.ColWidth1();
    // 16 s of sound over the width: the second record starts in the middle, no hour between.
    EXPECT_EQ(grid.TimeToX(At(0)), L);
    EXPECT_NEAR(grid.TimeToX(At(3600)), L + W / 2, 1);
    EXPECT_NEAR(grid.TimeToX(At(3608)), L + W, 1);
    ASSERT_EQ(window_->Engine().TimeGrid().Count(), 2);

    const QImage screen = grid.Grab();
    // A dotted blue line where the second stretch starts; the wave pictures in green.
    const int second = grid.TimeToX(At(3600));
    int blue = 0;
    for (int y = 0; y < screen.height(); ++y) blue += screen.pixelColor(second, y) == QColor(Qt::blue);
    EXPECT_GT(blue, screen.height() / 4);
    EXPECT_EQ(screen.pixelColor(L + 10, grid.CellRect(1, 0).center().y()), QColor(0, 255, 0));

    window_->Ruler().repaint();
    const auto& ruler = window_->Ruler();
    ASSERT_FALSE(ruler.Labels.isEmpty());
    // Steps of a second over the 16 s recorded, not over the hour between.
    ASSERT_GE(ruler.Labels.size(), 16);
    EXPECT_LE(ruler.Labels.size(), 17);
    EXPECT_EQ(ruler.Labels[0], "00");
    EXPECT_EQ(ruler.Labels[15], "15");
    EXPECT_EQ(ruler.SpanStartText, "15.03.2004 14:05:09");
    EXPECT_EQ(ruler.SpanEndText, "15.03.2004 15:05:17");
}

TEST_F(MixerWindow, ADragGivesTheSameSelectionInEitherDirection) {
    loadThree();
    auto& grid = window_->Grid();
    const int a = grid.ColWidth0() + 100, b = grid.ColWidth0() + 300;
    const QImage before = grid.Grab();
    const auto inverted = [](QColor c) { return QColor(255 - c.red(), 255 - c.green(), 255 - c.blue()); };
    struct Case {
        int from, to;
    };
    for (const auto& c : {Case{a, b}, Case{b, a}}) {
        QTest::mousePress(&grid, Qt::LeftButton, {}, at(c.from));
        QTest::mouseMove(&grid, at((c.from + c.to) / 2));
        QTest::mouseMove(&grid, at(c.to));
        QTest::mouseRelease(&grid, Qt::LeftButton, {}, at(c.to));
        EXPECT_DOUBLE_EQ(window_->Engine().SelStart(), grid.XToTime(a)) << c.from;
        EXPECT_DOUBLE_EQ(window_->Engine().SelEnd(), grid.XToTime(b)) << c.from;
        EXPECT_TRUE(window_->Label3()->text().startsWith("Длительность выделения 00:00:"));
        // Inverted between the two ends, untouched beyond them.
        const QImage screen = grid.Grab();
        for (const int y : {grid.CellRect(1, 0).center().y(), grid.CellRect(1, 1).bottom() - 3}) {
            EXPECT_EQ(screen.pixelColor((a + b) / 2, y), inverted(before.pixelColor((a + b) / 2, y)));
            EXPECT_EQ(screen.pixelColor(b + 40, y), before.pixelColor(b + 40, y));
        }
    }
}

TEST_F(MixerWindow, DraggingTheColumnLineMovesTheAxisAndLeavesTheSelectionAlone) {
    loadThree();
    auto& grid = window_->Grid();
    const double start = window_->Engine().SelStart(), end = window_->Engine().SelEnd();
    const int line = grid.ColWidth0();
    QTest::mousePress(&grid, Qt::LeftButton, {}, at(line + 1));
    QTest::mouseMove(&grid, at(line + 61));
    QTest::mouseRelease(&grid, Qt::LeftButton, {}, at(line + 61));
    EXPECT_EQ(grid.ColWidth0(), line + 60);
    EXPECT_EQ(grid.TimeToX(At(0)), line + 60);
    EXPECT_EQ(grid.CellRect(0, 0).width(), line + 60);
    EXPECT_EQ(window_->Engine().SelStart(), start);
    EXPECT_EQ(window_->Engine().SelEnd(), end);
}

TEST_F(MixerWindow, DraggingARowsLowerLineInTheStripsChangesOnlyThatRow) {
    loadThree();
    auto& grid = window_->Grid();
    const int first = grid.RowHeight(0), second = grid.RowHeight(1);
    const int line = grid.CellRect(0, 0).bottom() + 2;  // the line between the rows
    QTest::mousePress(&grid, Qt::LeftButton, {}, {50, line});
    QTest::mouseMove(&grid, {50, line - 30});
    QTest::mouseRelease(&grid, Qt::LeftButton, {}, {50, line - 30});
    EXPECT_EQ(grid.RowHeight(0), first - 30);
    EXPECT_EQ(grid.RowHeight(1), second);
    EXPECT_EQ(grid.CellRect(1, 1).top(), first - 30 + 1);
    EXPECT_EQ(grid.RowAt(first - 30 + 2), 1);
    EXPECT_EQ(window_->Engine().SelStart(), window_->Engine().SpanStart());  // no selection made
}

TEST_F(MixerWindow, AClickMakesAnEmptySelectionMarkedByADashedLineAndPlaysToTheEnd) {
    loadThree();
    auto& grid = window_->Grid();
    const int x = grid.ColWidth0() + 200;
    QTest::mouseClick(&grid, Qt::LeftButton, {}, at(x));
    auto& engine = window_->Engine();
    EXPECT_EQ(engine.SelStart(), engine.SelEnd());
    EXPECT_EQ(window_->Label3()->text(), "-");
    const QImage screen = grid.Grab();
    int white = 0, other = 0;
    for (int y = 0; y < screen.height(); ++y) {
        (screen.pixelColor(x, y) == QColor(Qt::white) ? white : other)++;
    }
    EXPECT_GT(white, 20);  // dashed: white and gaps
    EXPECT_GT(other, 20);

    action("ActionPlay")->trigger();
    tick(3);
    EXPECT_TRUE(engine.Playing());
    EXPECT_GE(engine.HeardPosition(), engine.SelStart());
    // Past the selection's point: an empty selection does not stop there.
    for (int i = 0; i < 200 && engine.Playing() && engine.HeardPosition() <= engine.SelStart() + 4 * OneSecond; ++i) {
        tick();
    }
    EXPECT_TRUE(engine.Playing());
}

TEST_F(MixerWindow, PauseHoldsThePlaceStopReturnsToTheSelectionStart) {
    loadThree();
    auto& engine = window_->Engine();
    auto& grid = window_->Grid();
    action("ActionPlay")->trigger();
    tick();
    ASSERT_TRUE(engine.Playing());
    const int first = grid.PositionX;
    EXPECT_GE(first, grid.ColWidth0());
    EXPECT_TRUE(tickUntil([&] { return grid.PositionX > first + 2; }));  // the line moves

    action("ActionPause")->trigger();
    tick();
    EXPECT_TRUE(engine.Paused());
    const double held = engine.HeardPosition();
    EXPECT_GT(held, engine.SelStart());
    EXPECT_NE(grid.PositionX, -1);
    tick(5);
    EXPECT_DOUBLE_EQ(engine.HeardPosition(), held);

    action("ActionPlay")->trigger();  // goes on from where it paused
    tick();
    EXPECT_GE(engine.Position(), held);

    action("ActionStop")->trigger();
    tick();
    EXPECT_EQ(grid.PositionX, -1);
    EXPECT_EQ(window_->Label1()->text(), "15.03.2004 14:05:09");
}

TEST_F(MixerWindow, AStripSetsItsChannelsGainAndEnableAndShowsItsNumberAndName) {
    loadThree();
    auto* strip = window_->Grid().Strip(1);
    ASSERT_NE(strip, nullptr);
    window_->Grid().repaint();  // places the strips
    EXPECT_TRUE(strip->GainEdit()->isVisible());
    EXPECT_EQ(strip->CaptionLabel()->text().toStdString(), "4 " + test::SampleInfo().ChannelName);
    EXPECT_EQ(strip->GainEdit()->maximum(), 40);
    strip->GainEdit()->setValue(12);
    strip->EnableBox()->setChecked(false);
    auto& channel = window_->Engine().Channel(1);
    EXPECT_EQ(channel.Gain(), 12);
    EXPECT_FALSE(channel.Enabled);
}

TEST_F(MixerWindow, LoopActionAndItsBoxGoTogetherIntoTheEngine) {
    auto* box = window_->findChild<QCheckBox*>("CheckBoxLoop");
    action("ActionLoop")->trigger();
    EXPECT_TRUE(window_->Engine().Loop);
    EXPECT_TRUE(box->isChecked());
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_FALSE(window_->Engine().Loop);
    EXPECT_FALSE(action("ActionLoop")->isChecked());
}

TEST_F(MixerWindow, RemovingTheLastChannelEmptiesTheGridAndClosingLeavesNoTemporaryFile) {
    loadThree();
    const auto folder = mixer::TempFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_FALSE(std::filesystem::is_empty(folder));
    // The row chosen with the keys is the one removed.
    QTest::keyClick(&window_->Grid(), Qt::Key_Down);
    action("ActionDelete")->trigger();
    ASSERT_EQ(window_->Engine().ChannelCount(), 1);
    EXPECT_EQ(window_->Engine().Channel(0).Info->Channel, 3);
    action("ActionDelete")->trigger();
    EXPECT_FALSE(window_->Grid().isEnabled());
    EXPECT_EQ(window_->Grid().RowCount(), 0);
    window_->Ruler().repaint();
    EXPECT_TRUE(window_->Ruler().SpanStartText.isEmpty());
    EXPECT_TRUE(window_->Label1()->text().isEmpty());

    loadThree();
    window_->close();
    window_.reset();
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(MixerWindow, ARecordThatCannotBeLoadedIsToldAndTheOthersStillLoad) {
    const auto good = voice("0315_140509.0103", test::Ramp(8000), At(0));
    boxes_.clear();  // what the window said when it opened
    EXPECT_EQ(window_->AddFiles({(home_ / "missing.0103").string(), good}), 1);
    EXPECT_EQ(window_->Grid().RowCount(), 1);
    EXPECT_EQ(boxes_.size(), 1);
}

// With nowhere to put temporary files nothing can load: the operator is told once, and the
// other records are not tried.
TEST_F(MixerWindow, NoRoomForTemporaryFilesIsToldOnceForAllRecords) {
    const auto one = voice("0315_140509.0103", test::Ramp(800), At(0));
    const auto two = voice("0315_140609.0103", test::Ramp(800), At(60));
    // The folder's place is taken by a link, and the system has no temporary folder either.
    std::filesystem::create_directories(driveC_ / "Temp");
    std::filesystem::create_directory_symlink(home_, driveC_ / "Temp" / "KZ310PlayerTempFiles");
    const char* before = std::getenv("TMPDIR");
    const std::string saved = before ? before : "";
    ::setenv("TMPDIR", (home_ / "no such folder").c_str(), 1);
    boxes_.clear();  // what the window said when it opened
    const int added = window_->AddFiles({one, two});
    before ? ::setenv("TMPDIR", saved.c_str(), 1) : ::unsetenv("TMPDIR");
    EXPECT_EQ(added, 0);
    ASSERT_EQ(boxes_.size(), 1);
    EXPECT_EQ(boxes_[0].toStdString(), mixer::text(mixer::MStr::NoFreeDrive));
}

}  // namespace
}  // namespace kv
