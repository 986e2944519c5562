// The removable-disk dialogs on folder drives: what the disk dialog finds on a disk, what
// "Очистить" leaves alone, the format and the label, and the returning-disk question.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

#include <filesystem>
#include <memory>

#include "controls/strings.h"
#include "engine/alerts.h"
#include "engine/collected_alerts.h"
#include "engine/disklog.h"
#include "engine/mainthread.h"
#include "engine/strings.h"
#include "foundation/names.h"
#include "foundation/record.h"
#include "foundation/strings.h"
#include "platform/filesystem.h"
#include "platform/volume.h"
#include "recorder/confirmdrivechange.h"
#include "recorder/initfloppy.h"
#include "recorder/recorderstrings.h"
#include "support/fixture.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

class DiskDialog : public test::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        installRecorderStrings();
        installControlsStrings();
        disk_ = home_ / "drives" / "e";
        useRemovableDrives("e");
        form_ = std::make_unique<TFormInitFloppy>();
        form_->DriveLetter = 'e';
        form_->Tell = [this](const QString& text) { told_.push_back(text); };
    }
    void TearDown() override {
        form_.reset();
        StationTest::TearDown();
    }
    // A record of channel 3 that started at the given moment, in a dated folder of the disk.
    std::string Record(const std::string& folder, TDateTime start, bool protectedRecord = false) {
        TFileInfo info;
        info.MachineID = 1;
        info.Channel = 3;
        info.Start = start;
        info.Protected = protectedRecord;
        const auto name = RecordFileName(info);
        const auto path = "e:\\" + folder + "\\" + name;
        std::uint8_t header[HeaderSize];
        BuildHeader(info, header);
        writeBytes(disk_ / folder / name, std::string(reinterpret_cast<char*>(header), HeaderSize) + "sound");
        EXPECT_TRUE(StoreFileTimes(info, path));
        EXPECT_TRUE(WriteAttributes(info, path));
        return name;
    }
    QString Text(const char* name) { return form_->findChild<QLabel*>(name)->text(); }

    fs::path disk_;
    std::unique_ptr<TFormInitFloppy> form_;
    std::vector<QString> told_;
};

TEST_F(DiskDialog, ClearingLeavesProtectedRecordsAndForeignFilesAlone) {
    const TDateTime start = encodeDateTime({2004, 3, 15, 14, 5, 9, 0}).value();
    const auto gone = Record("2004.03.15  14.05", start);
    const auto kept = Record("2004.03.15  14.05", start + 1.0 / 1440, true);
    Record("2004.03.16  08.00", start + 1);  // a folder that empties goes with it
    writeBytes(disk_ / "2004.03.15  14.05" / "notes.txt", "foreign");
    writeBytes(disk_ / "Undeletable" / "0315_140509.0103", "kept");
    writeBytes(disk_ / "letter.doc", "foreign");
    form_->ClearDisk();
    EXPECT_FALSE(fs::exists(disk_ / "2004.03.15  14.05" / gone));
    EXPECT_TRUE(fs::exists(disk_ / "2004.03.15  14.05" / kept));
    EXPECT_TRUE(fs::exists(disk_ / "2004.03.15  14.05" / "notes.txt"));
    EXPECT_FALSE(fs::exists(disk_ / "2004.03.16  08.00"));
    EXPECT_EQ(readBytes(disk_ / "Undeletable" / "0315_140509.0103"), "kept");
    EXPECT_EQ(readBytes(disk_ / "letter.doc"), "foreign");
}

// The last record's start is the local time the station wrote, whatever the time zone.
TEST_F(DiskDialog, TheRecordTimesOfADiskAreItsFirstFolderAndItsLatestRecord) {
    TDateTime first = 1, last = 1;
    EXPECT_FALSE(TFormInitFloppy::ScanDiskRecords("e:\\", first, last));
    EXPECT_EQ(first, 0);
    const TDateTime latest = encodeDateTime({2004, 3, 16, 8, 12, 40, 0}).value();
    Record("2004.03.15  14.05", encodeDateTime({2004, 3, 15, 14, 5, 9, 0}).value());
    Record("2004.03.16  08.00", latest);
    ASSERT_TRUE(TFormInitFloppy::ScanDiskRecords("e:\\", first, last));
    EXPECT_EQ(first, HourFolderTime("e:\\2004.03.15  14.05"));
    EXPECT_NEAR(last, latest, 1.0 / 86400 / 2);

    form_->FormShow();
    EXPECT_EQ(Text("Label2"),
              QStr(RStr::FloppyRecordsFrom) + "\n14 ч. 05 мин. 15 марта 2004 г." +
                  "\n по 08 ч. 12 мин. 16 марта 2004 г.");
}

TEST_F(DiskDialog, ADiskWithoutLabelIsOfferedOneFromTheStationName) {
    const TDateTime seventh = encodeDateTime({2004, 3, 7, 12, 0, 0, 0}).value();
    EXPECT_EQ(TFormInitFloppy::ProposedLabel("Демонстрация", seventh), "Демонстр_7");
    EXPECT_EQ(TFormInitFloppy::ProposedLabel("Пст", seventh), "Пст_7");
    form_->FormShow();
    EXPECT_EQ(Text("Label2"), QStr(RStr::FloppyNoRecords));
    EXPECT_EQ(Text("LabelDiskLog"), QStr(RStr::FloppyJournalUnknown)) << "no journal";
}

TEST_F(DiskDialog, AJournalEntryWithoutLastTimeSaysTheWritingWasNotFinished) {
    ASSERT_TRUE(sys::setVolumeLabel('e', "ARCHIVE"));
    sys::VolumeInfo info;
    ASSERT_TRUE(sys::readVolume('e', info));
    TDiskLog journal;
    DiskJournal = &journal;
    journal.Disks().AddOrUpdate("ARCHIVE", info.serial, encodeDateTime({2004, 3, 15, 14, 5, 0, 0}).value(), 0);
    TDateTime first = 0, last = 0;
    journal.Disks().FindTimes("ARCHIVE", info.serial, first, last);
    form_->ShowDiskHistory("ARCHIVE", info.serial);
    DiskJournal = nullptr;
    const auto text = Text("LabelDiskLog");
    EXPECT_TRUE(text.startsWith(QStr(RStr::FloppyJournalFrom) + "\n14 ч. 05 мин.")) << text.toStdString();
    EXPECT_EQ(text.endsWith(QStr(RStr::FloppyUnfinished)), last == 0) << text.toStdString();
}

TEST_F(DiskDialog, AFailedFormatKeepsTheDialogOpenAndTheDiskAsItWas) {
    writeBytes(disk_ / "letter.doc", "foreign");
    form_->SetAction(TFormInitFloppy::Format);
    form_->findChild<QLineEdit*>("Edit1")->setText("NEW");
    int asked = 0;
    form_->FormatDrive = [&](char letter) {
        EXPECT_EQ(letter, 'e');
        ++asked;
        return 1;
    };
    EXPECT_FALSE(form_->BitBtn1Click());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(fs::exists(disk_ / "letter.doc"));
    sys::VolumeInfo info;
    ASSERT_TRUE(sys::readVolume('e', info));
    EXPECT_EQ(info.label, "");

    form_->FormatDrive = [](char letter) { return sys::formatVolume(letter, "") ? 0 : 1; };
    EXPECT_TRUE(form_->BitBtn1Click());
    EXPECT_FALSE(fs::exists(disk_ / "letter.doc"));
    ASSERT_TRUE(sys::readVolume('e', info));
    EXPECT_EQ(info.label, "NEW") << "the label is set as the dialog closes";
}

TEST_F(DiskDialog, ALabelTheDiskCannotHoldIsRefusedBeforeAnythingIsCleared) {
    const auto name = Record("2004.03.15  14.05", encodeDateTime({2004, 3, 15, 14, 5, 9, 0}).value());
    form_->SetAction(TFormInitFloppy::Clear);
    form_->findChild<QLineEdit*>("Edit1")->setText("A/B");
    EXPECT_FALSE(form_->BitBtn1Click());
    ASSERT_EQ(told_.size(), 1u);
    EXPECT_TRUE(fs::exists(disk_ / "2004.03.15  14.05" / name));
}

TEST_F(DiskDialog, ALabelThatCannotBeSetIsReported) {
    mainthread::Adopt();
    test::CollectedAlerts sink;
    test::Alerts alerts;
    {
        TThreadAlert thread(&sink);
        AlertThread = &thread;
        form_->DriveLetter = 'c';  // a fixed drive: its volume is never changed
        form_->SetAction(TFormInitFloppy::Append);
        form_->findChild<QLineEdit*>("Edit1")->setText("ARCHIVE");
        EXPECT_TRUE(form_->BitBtn1Click());
        alerts = sink.take();
        thread.Stop();
        thread.WaitFor();
        AlertThread = nullptr;
    }
    ASSERT_FALSE(alerts.empty());
    EXPECT_EQ(alerts[0].first.rfind(LoadStr(RStr::FloppyLabelNotSet) + "c:", 0), 0u) << alerts[0].first;
}

TEST(ConfirmDriveChange, TheButtonsExplainThemselvesAndGiveTheirResults) {
    installRecorderStrings();
    TFormConfirmDriveChange form;
    auto* info = form.findChild<QLabel*>("LabelInfo");
    auto* erase = form.findChild<QPushButton*>("BitBtn3");
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(erase, &enter);
    EXPECT_EQ(info->text(), QStr(RStr::ConfirmEraseHint));
    QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), QPointF(2, 2), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&form, &move);
    EXPECT_EQ(info->text(), QStr(RStr::ConfirmInfo));
    // Off the button onto the text, which passes no mouse move on to the window.
    QApplication::sendEvent(erase, &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(erase, &leave);
    EXPECT_EQ(info->text(), QStr(RStr::ConfirmInfo));
    const struct {
        const char* button;
        int result;
    } cases[] = {{"BitBtn1", 1}, {"BitBtn2", 2}, {"BitBtn3", 4}};
    for (const auto& c : cases) {
        form.open();
        form.findChild<QPushButton*>(c.button)->click();
        EXPECT_EQ(form.result(), c.result) << c.button;
    }
}

}  // namespace
}  // namespace kv
