// The format window on folder drives: it asks before erasing, refuses a label the disk
// cannot hold, and formats only a removable drive.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>

#include <filesystem>

#include "controls/formatdrive.h"
#include "controls/strings.h"
#include "platform/volume.h"
#include "support/fixture.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

class FormatWindow : public test::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        installControlsStrings();
        useRemovableDrives("e");
        writeBytes(home_ / "drives" / "e" / "record", "sound");
        writeBytes(driveC_ / "record", "sound");
    }
    void Script(TFormFormatDrive& window, bool answer) {
        window.Ask = [this, answer](const QString& text, const QString&) {
            asked_.push_back(text);
            return answer;
        };
        window.Tell = [this](const QString& text, const QString&) { told_.push_back(text); };
    }
    std::vector<QString> asked_, told_;
};

TEST_F(FormatWindow, NamesTheDriveAsksAndFormatsOnlyOnYes) {
    TFormFormatDrive window('e');
    EXPECT_TRUE(window.findChild<QLabel*>("LabelPlace")->text().endsWith("drives/e"));
    Script(window, false);
    window.findChild<QLineEdit*>("EditLabel")->setText("АРХИВ");
    EXPECT_FALSE(window.StartFormat());
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_TRUE(asked_[0].contains("E:"));
    EXPECT_TRUE(fs::exists(home_ / "drives" / "e" / "record"));

    Script(window, true);
    EXPECT_TRUE(window.StartFormat());
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_FALSE(fs::exists(home_ / "drives" / "e" / "record"));
    sys::VolumeInfo info;
    ASSERT_TRUE(sys::readVolume('e', info));
    EXPECT_EQ(info.label, "АРХИВ");
}

TEST_F(FormatWindow, ARefusedLabelOrAFixedDriveErasesNothing) {
    TFormFormatDrive window('e');
    Script(window, true);
    window.findChild<QLineEdit*>("EditLabel")->setText("A:B");
    EXPECT_FALSE(window.StartFormat());
    EXPECT_TRUE(asked_.empty()) << "refused before the question";
    ASSERT_EQ(told_.size(), 1u);
    EXPECT_TRUE(fs::exists(home_ / "drives" / "e" / "record"));

    TFormFormatDrive fixed('c');
    Script(fixed, true);
    EXPECT_FALSE(fixed.StartFormat());
    EXPECT_EQ(told_.size(), 2u);
    EXPECT_TRUE(fs::exists(driveC_ / "record"));
}

}  // namespace
}  // namespace kv
