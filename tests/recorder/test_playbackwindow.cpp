// Playback through the real main window on one simulated board.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <string>

#include "engine/threadplayback.h"
#include "main_window.h"
#include "pump_events.h"
#include "support/records.h"

namespace kv {
namespace {

class PlaybackWindow : public test::MainWindowTest {};

TEST_F(PlaybackWindow, ACompressionTheBoardCannotPlayIsToldInABoxAndTheRecordPlays) {
    ASSERT_NO_FATAL_FAILURE(showWindow());
    ASSERT_NE(PlaybackThread, nullptr);
    // The simulated board is of the model that has no compression 2.
    const auto path = test::WriteRecord(driveC_ / "2004.03.15  14.05" / "0315_140509.0103",
                                        test::SampleInfo(2), std::string(8000, '\x55'));
    struct Shown {
        QString text, caption;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        int count = 0;
    } shown;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        shown = {box->text(), box->windowTitle(), box->icon(), shown.count + 1};
        box->accept();
    });
    look.start(20);

    ASSERT_TRUE(PlaybackThread->Open(path));
    EXPECT_EQ(shown.count, 1);
    EXPECT_EQ(shown.text.toStdString(),
              "Плата не поддерживает тип сжатия  для воспроизводимого файла.\n"
              " При воспроизведении звук будет искажен!");
    EXPECT_EQ(shown.caption.toStdString(), "Внимание!");
    EXPECT_EQ(shown.icon, QMessageBox::Critical);
    EXPECT_TRUE(PlaybackThread->IsPlaying());
    PlaybackThread->Close(0);
}

}  // namespace
}  // namespace kv
