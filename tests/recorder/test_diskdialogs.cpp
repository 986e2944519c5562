// The removable-disk dialogs on folder drives: what the disk dialog finds on a disk, what
// "Очистить" leaves alone, the format and the label, and the returning-disk question.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "controls/strings.h"
#include "engine/alerts.h"
#include "engine/collected_alerts.h"
#include "engine/disklog.h"
#include "engine/mainthread.h"
#include "engine/options.h"
#include "engine/strings.h"
#include "foundation/names.h"
#include "foundation/record.h"
#include "foundation/strings.h"
#include "platform/errors.h"
#include "platform/filesystem.h"
#include "platform/volume.h"
#include "platform/volume_detail.h"
#include "recorder/confirmdrivechange.h"
#include "recorder/initfloppy.h"
#include "recorder/recorderstrings.h"
#include "support/fixture.h"
#include "support/run.h"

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

// While "Очистить" runs, neither button, Escape nor the window's close ends the dialog: it
// closes with OK once the clear is done, and only then.
TEST_F(DiskDialog, NothingEndsTheDialogWhileTheDiskIsCleared) {
    for (int minute = 0; minute < 3; ++minute)
        Record("2004.03.15  14.05", encodeDateTime({2004, 3, 15, 14, 5 + minute, 9, 0}).value());
    form_->SetAction(TFormInitFloppy::Clear);
    auto* ok = form_->findChild<QPushButton*>("BitBtn1");
    auto* cancel = form_->findChild<QPushButton*>("BitBtn2");
    bool cancelEnabled = true, visibleAfterTries = false, clearedWhenClosed = false;
    QTimer::singleShot(0, form_.get(), [&] {
        // Runs inside the clear, which lets the window's events through between deletions.
        QTimer::singleShot(0, form_.get(), [&] {
            cancelEnabled = cancel->isEnabled() || ok->isEnabled();
            cancel->click();
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(form_.get(), &escape);
            form_->close();
            visibleAfterTries = form_->isVisible();
        });
        ok->click();
    });
    QObject::connect(form_.get(), &QDialog::finished, form_.get(),
            [&] { clearedWhenClosed = !fs::exists(disk_ / "2004.03.15  14.05"); });
    EXPECT_EQ(form_->exec(), QDialog::Accepted);
    EXPECT_FALSE(cancelEnabled) << "both buttons are disabled during the clear";
    EXPECT_TRUE(visibleAfterTries);
    EXPECT_TRUE(clearedWhenClosed);
    EXPECT_TRUE(cancel->isEnabled());
}

TEST_F(DiskDialog, ADiskThatKeepsItsLabelIsNotLabelledAgain) {
    ASSERT_TRUE(sys::setVolumeLabel('e', "ARCHIVE"));
    std::vector<std::string> labelled;
    form_->SetLabel = [&](char, const std::string& label) {
        labelled.push_back(label);
        return true;
    };
    form_->FormShow();
    form_->SetAction(TFormInitFloppy::Append);
    EXPECT_TRUE(form_->BitBtn1Click());
    EXPECT_TRUE(labelled.empty());
    form_->findChild<QLineEdit*>("Edit1")->setText("ARCHIVE 2");
    EXPECT_TRUE(form_->BitBtn1Click());
    // A format takes the label away: the one the operator keeps is written again.
    form_->findChild<QLineEdit*>("Edit1")->setText("ARCHIVE");
    form_->SetAction(TFormInitFloppy::Format);
    form_->FormatDrive = [](char) { return 0; };
    EXPECT_TRUE(form_->BitBtn1Click());
    EXPECT_EQ(labelled, (std::vector<std::string>{"ARCHIVE 2", "ARCHIVE"}));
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

// A FAT disk in drive e, on a loop device over an image of the test's own (root only).
class FatDiskDialog : public DiskDialog {
protected:
    void SetUp() override {
        DiskDialog::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "loop devices and mounting need root";
        if (::access("/dev/loop-control", F_OK) != 0) GTEST_SKIP() << "no /dev/loop-control";
        if (sys::volume::findProgram("mkfs.vfat").empty() || sys::volume::findProgram("fatlabel").empty())
            GTEST_SKIP() << "no mkfs.vfat or fatlabel";
        image_ = home_ / "fat.img";
        mountPoint_ = home_ / "media" / "e";
        fs::create_directories(mountPoint_);
        options_.MachineName = "Демонстрация";
        ProgramOptions = &options_;
    }
    void TearDown() override {
        ProgramOptions = nullptr;
        form_.reset();
        if (!mountPoint_.empty() && sys::volume::mountAt(mountPoint_)) {
            if (::umount2(mountPoint_.c_str(), 0) != 0) ::umount2(mountPoint_.c_str(), MNT_DETACH);
        }
        if (!loop_.empty()) test::RunTool({"losetup", "--detach", loop_});
        DiskDialog::TearDown();
    }
    // Makes the FAT image, with the label of label bytes when they are given (written into the
    // boot sector and the root folder as another system would, in its own code page), and
    // puts it in the drive.
    void Insert(const std::string& labelBytes = {}) {
        ASSERT_TRUE(test::RunTool({"truncate", "-s", "16M", image_.string()}));
        std::vector<std::string> mkfs{"mkfs.vfat"};
        if (!labelBytes.empty()) mkfs.insert(mkfs.end(), {"-n", "PLACEHOLDER"});
        mkfs.push_back(image_.string());
        ASSERT_TRUE(test::RunTool(mkfs));
        if (!labelBytes.empty()) WriteLabel(labelBytes);
        const auto loop = test::RunTool({"losetup", "--find", "--show", image_.string()}, true);
        if (!loop || loop->empty()) GTEST_SKIP() << "no free loop device";
        loop_ = *loop;
        writeMachine("[drives.e]\ntype = \"removable\"\npath = \"media/e\"\ndevice = \"" + loop_ + "\"\n");
        mounted_ = sys::loadMedium('e');  // a kernel without FAT cannot mount it
    }
    void WriteLabel(std::string bytes) {
        bytes.resize(11, ' ');
        std::fstream image(image_, std::ios::in | std::ios::out | std::ios::binary);
        auto u16 = [&](std::streamoff at) {
            unsigned char b[2];
            image.seekg(at);
            image.read(reinterpret_cast<char*>(b), 2);
            return b[0] | b[1] << 8;
        };
        const int bytesPerSector = u16(11), reserved = u16(14), sectorsPerFat = u16(22);
        image.seekg(16);
        const int fats = image.get();
        image.seekp(43);  // the FAT16 boot sector's copy
        image.write(bytes.data(), 11);
        // The root folder's volume entry, which is what readers take.
        const std::streamoff root = std::streamoff(reserved + fats * sectorsPerFat) * bytesPerSector;
        for (std::streamoff entry = root; entry < root + 16 * 32; entry += 32) {
            image.seekg(entry + 11);
            if (image.get() != 0x08) continue;
            image.seekp(entry);
            image.write(bytes.data(), 11);
            return;
        }
        ADD_FAILURE() << "no volume entry in the root folder";
    }
    std::string LabelOnDisk() {
        sys::VolumeInfo info;
        EXPECT_TRUE(sys::readVolume('e', info)) << sys::lastErrorText();
        return info.label;
    }

    TOptions options_;
    fs::path image_, mountPoint_;
    std::string loop_;
    bool mounted_ = false;
};

TEST_F(FatDiskDialog, TheProposedLabelIsOneFatTakes) {
    Insert();
    ASSERT_EQ(sys::labelRules('e'), sys::LabelRules::Fat);
    form_->FormShow();
    const auto proposed = form_->findChild<QLineEdit*>("Edit1")->text();
    const auto day = QString::number(decodeDateTime(Now())->day);
    EXPECT_EQ(proposed, "Demonstr_" + day);
    form_->SetAction(TFormInitFloppy::Append);
    EXPECT_TRUE(form_->BitBtn1Click());
    EXPECT_TRUE(told_.empty());
    if (mounted_) {
        EXPECT_EQ(LabelOnDisk(), proposed.toStdString());
    }
    // What FAT refuses never reaches it, on exFAT only what exFAT refuses is replaced.
    const TDateTime seventh = encodeDateTime({2004, 3, 7, 12, 0, 0, 0}).value();
    const struct {
        const char* name;
        sys::LabelRules rules;
        const char* label;
    } cases[] = {{"Щука+Ёж", sys::LabelRules::Fat, "Shchuka__7"}, {"Пост 1.2", sys::LabelRules::Fat, "Post 1_2_7"},
                 {"Пост 1.2", sys::LabelRules::Exfat, "Пост 1.2_7"}, {"A/B:Ж", sys::LabelRules::Exfat, "A_B_Ж_7"}};
    for (const auto& c : cases) {
        const auto label = TFormInitFloppy::ProposedLabel(QString::fromUtf8(c.name), seventh, c.rules);
        EXPECT_EQ(label, QString::fromUtf8(c.label)) << c.name;
        EXPECT_TRUE(sys::validVolumeLabel(label.toStdString(), c.rules)) << c.name;
    }
}

// A label in another system's code page cannot be typed here, but a disk appended to keeps it.
TEST_F(FatDiskDialog, AnAppendedDiskKeepsItsOwnLabel) {
    const std::string cp866 = "\x80\x90\x95\x88\x82";  // "АРХИВ"
    Insert(cp866);
    if (!mounted_) GTEST_SKIP() << "this kernel cannot mount FAT";
    const auto before = LabelOnDisk();
    ASSERT_FALSE(before.empty());
    form_->FormShow();
    form_->SetAction(TFormInitFloppy::Append);
    EXPECT_TRUE(form_->BitBtn1Click());
    EXPECT_TRUE(told_.empty()) << told_.front().toStdString();
    EXPECT_EQ(LabelOnDisk(), before);
    // A label the operator changes is checked and set as ever.
    form_->findChild<QLineEdit*>("Edit1")->setText("ARCHIVE 2");
    EXPECT_TRUE(form_->BitBtn1Click());
    EXPECT_EQ(LabelOnDisk(), "ARCHIVE 2");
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
