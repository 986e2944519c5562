// A logout that takes the right to set up the station away closes the settings dialog, and
// whatever it opened, without saving anything.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTimer>

#include <filesystem>

#include "engine/options.h"
#include "recorder/edituser.h"
#include "recorder/options.h"
#include "recorder/recorderstrings.h"
#include "recorder/texts.h"
#include "recorder/userrights.h"
#include "support/fixture.h"

namespace kv {
namespace {

class OptionsLogoutTest : public test::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        installRecorderStrings();
        installMainWindowStrings();
    }
};

TEST_F(OptionsLogoutTest, TheDialogAndTheUserDialogOverItCloseUnsaved) {
    TOptions live;
    live.CurrentUser = 0;  // the administrator, with every right; nobody else has any
    TFormOptions dialog;
    dialog.RunningBoards = [] { return TRunningBoards{}; };
    dialog.SystemRoot = home_ / "system-root";
    SetRequiredRight(&dialog, RightSetup);
    dialog.show();
    dialog.findChild<QLineEdit*>("EditMachineName")->setText("не сохранится");

    // The automatic logout comes while the operator types a new user's name.
    QTimer::singleShot(0, &dialog, [&] {
        dialog.EditUserDialog().findChild<QLineEdit*>("EditName")->setText("petr");
        live.CurrentUser = 1;
        CloseWindowsWithoutRight(live);
    });
    dialog.ActionAddUserExecute();

    EXPECT_FALSE(dialog.EditUserDialog().isVisible());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.EditedOptions, nullptr);
    EXPECT_FALSE(std::filesystem::exists(home_ / "registry.toml"));  // nothing was written
}

}  // namespace
}  // namespace kv
