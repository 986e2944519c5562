// What the main window draws and orders: the status bar's playback panel and its last
// panel, the volume slider's face, the disk lamps' off phase, the playback menu with the
// volume presets, the splash gauge, and the alerts of a board re-open.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QTextEdit>

#include "engine/boards.h"
#include "engine/threadplayback.h"
#include "main_window.h"
#include "recorder/splash.h"
#include "recorder/statuslamps.h"
#include "recorder/volumeslider.h"

namespace kv {
namespace {

class MainWindowDrawn : public test::MainWindowTest {};

TEST_F(MainWindowDrawn, ThePlaybackPanelShowsTheStopPictureBeforeItsTextAndTheLastPanelIsEmpty) {
    ASSERT_NO_FATAL_FAILURE(showWindow());
    ASSERT_NE(PlaybackThread, nullptr);
    auto* icon = window_->findChild<QLabel*>("StatusPlayIcon");
    auto* text = window_->findChild<QLabel*>("StatusPlayState");
    ASSERT_NE(icon, nullptr);
    ASSERT_NE(text, nullptr);
    window_->findChild<QAction*>("ActionStop")->trigger();  // no file open
    QApplication::processEvents();
    const QImage shown = icon->pixmap().toImage();
    ASSERT_FALSE(shown.isNull()) << "no picture before the text";
    const QImage stop = window_->findChild<QAction*>("ActionStop")->icon().pixmap(16, 16).toImage();
    EXPECT_EQ(shown.convertToFormat(QImage::Format_ARGB32),
              stop.convertToFormat(QImage::Format_ARGB32));
    EXPECT_EQ(text->mapTo(window_.get(), QPoint()).x() - icon->mapTo(window_.get(), QPoint()).x(),
              20);

    auto* last = window_->findChild<QLabel*>("StatusBarLast");
    ASSERT_NE(last, nullptr);
    EXPECT_GE(last->width(), 50);
    EXPECT_TRUE(last->text().isEmpty());
    EXPECT_GT(last->mapTo(window_.get(), QPoint()).x(),
              window_->findChild<QLabel*>("StatusPlayTime")->mapTo(window_.get(), QPoint()).x());
}

TEST_F(MainWindowDrawn, TheVolumeSliderDrawsItsWedgeWordAndLineAndThePresetsAreInThePlaybackMenu) {
    ASSERT_NO_FATAL_FAILURE(showWindow());
    auto* slider = window_->findChild<TVolumeSlider*>("VolumeTrackBar");
    ASSERT_NE(slider, nullptr);
    slider->setValue(0);  // the handle at the left, away from what is looked at
    const QImage face = slider->grab().toImage();
    const int w = face.width(), h = face.height();
    EXPECT_EQ(face.pixelColor(w - 12, h - 6), InactiveCaptionColour()) << "inside the wedge";
    EXPECT_NE(face.pixelColor(w / 2, 2), InactiveCaptionColour()) << "above the wedge";
    EXPECT_EQ(face.pixelColor(w / 2, h - 2), QColor(Qt::black)) << "the line";
    int written = 0;  // the word's strokes, dark on the face
    for (int x = 40; x < std::min(w, 100); ++x) {
        for (int y = 5; y < h - 6; ++y) written += face.pixelColor(x, y).lightness() < 80;
    }
    EXPECT_GT(written, 20);

    // "Громкость" with its five presets is a submenu of "Воспроизведение".
    auto* playback = window_->menuBar()->findChild<QMenu*>("N19");
    ASSERT_NE(playback, nullptr);
    QMenu* volume = nullptr;
    for (auto* a : playback->actions()) {
        if (a->menu() && a->menu()->objectName() == "N32") volume = a->menu();
    }
    ASSERT_NE(volume, nullptr) << "the volume presets are not in the playback menu";
    for (auto* a : window_->menuBar()->actions()) EXPECT_NE(a->menu(), volume);
    auto* threeQuarters = volume->findChild<QAction*>("N751");
    ASSERT_NE(threeQuarters, nullptr);
    threeQuarters->trigger();
    EXPECT_EQ(slider->value(), 191);
}

TEST_F(MainWindowDrawn, ADiskLampsOffPhaseIsTheInactiveCaptionColour) {
    ASSERT_NO_FATAL_FAILURE(showWindow());
    auto* lamps = window_->findChild<TStatusLamps*>("StatusBarLamps");
    ASSERT_NE(lamps, nullptr);
    lamps->SetDisk(0, 2.0, true);  // the hard disk's lamp, 70 pixels in: its dark phase
    const QImage image = lamps->grab().toImage();
    EXPECT_EQ(image.pixelColor(70 + 10, image.height() / 2), InactiveCaptionColour());
}

TEST_F(MainWindowDrawn, TheSplashGaugeCountsFromNothing) {
    TFormKZ310SplashScr splash;
    splash.SetMaximum(110);
    auto* gauge = splash.findChild<QProgressBar*>("CGauge1");
    ASSERT_NE(gauge, nullptr);
    splash.Advance(10);
    EXPECT_EQ(gauge->value(), 10);
    splash.Advance(10);
    EXPECT_EQ(gauge->value(), 20);
}

// A board that is missing is told once; the boards opened again only redraw its channels.
TEST_F(MainWindowDrawn, AReopenDoesNotTellAgainOfABoardAlreadyToldMissing) {
    options_->NumberOfBoards = 2;  // the station has one board
    ASSERT_NO_FATAL_FAILURE(showWindow());
    const auto told = [&] {
        return alerts_->Messages()->toPlainText().count(QStringLiteral("Плата № 2 отключена"));
    };
    ASSERT_TRUE(test::pumpEventsUntil([&] { return told() >= 1; }));
    ASSERT_EQ(told(), 1);
    {
        RecorderKZ310.load()->DriverRestartRequested = 1;
        ASSERT_TRUE(test::pumpEventsUntil(
            [] { return RecorderKZ310.load()->DriverRestartRequested == 0; }));
    }
    // What the re-open posted has arrived: "Запись возобновлена" last.
    ASSERT_TRUE(test::pumpEventsUntil([&] {
        return alerts_->Messages()->toPlainText().contains(QStringLiteral("Запись возобновлена"));
    }));
    EXPECT_EQ(told(), 1);
}

}  // namespace
}  // namespace kv
