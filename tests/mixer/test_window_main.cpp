// The Mixer's window tests draw real widgets, so an application must exist before any test
// runs; they draw offscreen, with or without a display, unless QT_QPA_PLATFORM names another
// platform (xcb, to watch them on a display).
#include <gtest/gtest.h>

#include <QApplication>

#include "controls/strings.h"
#include "foundation/record.h"
#include "foundation/strings.h"
#include "mixer/core/strings.h"
#include "mixer/mixerstrings.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kv::installFoundationStrings();
    kv::installControlsStrings();
    kv::mixer::installMixerCoreStrings();
    kv::installMixerStrings();
    return RUN_ALL_TESTS();
}
