// The controls' tests draw real widgets, so an application must exist before any test runs;
// they draw offscreen, with or without a display.
#include <gtest/gtest.h>

#include "controls/guardedapplication.h"
#include "controls/strings.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    kv::TGuardedApplication app(argc, argv);  // as in both programs
    kv::installControlsStrings();
    return RUN_ALL_TESTS();
}
