// The storage device panels of the main window against a removable folder drive: what an
// error shown on a panel does to the disk in the drive.
#include <gtest/gtest.h>

#include <QLabel>

#include <chrono>
#include <filesystem>
#include <thread>
#include <memory>

#include "engine/device.h"
#include "engine/options.h"
#include "platform/errors.h"
#include "recorder/mainwindow.h"
#include "recorder/recorderstrings.h"
#include "recorder/texts.h"
#include "main_window.h"
#include "support/fixture.h"
#include "support/hungdrive.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

class DevicePanels : public test::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        useRemovableDrives("e");
        // A long flush delay: an eject that is armed stays due while the test looks.
        writeBytes(home_ / "registry.toml",
                   "[Software.Harkwell.\"Recorder 1\"]\nFlushCacheDelay = 30\n"
                   "[Software.Harkwell.\"Recorder 1\".DeviceMO1]\nDrives = \"e\"\nCanUse = 1\n");
        Open();
    }
    // The main window over the station laid out so far.
    void Open() {
        installRecorderStrings();
        installMainWindowStrings();
        InitRecorderResources();
        options_ = std::make_unique<TOptions>();
        ProgramOptions = options_.get();
        devices_ = std::make_unique<TDevice>(*options_);
        StorageDevices = devices_.get();
        window_ = std::make_unique<TFormKZ310Recorder>();
    }
    void TearDown() override {
        window_.reset();
        StorageDevices = nullptr;
        devices_.reset();
        ProgramOptions = nullptr;
        options_.reset();
        StationTest::TearDown();
    }

    std::unique_ptr<TOptions> options_;
    std::unique_ptr<TDevice> devices_;
    std::unique_ptr<TFormKZ310Recorder> window_;
};

// A disk that fails while it is in goes out; a drive in error because its disk was taken out
// arms nothing, so the disk put in next is not ejected under the disk dialog.
TEST_F(DevicePanels, AnErrorEjectsOnlyADiskThatIsIn) {
    ASSERT_TRUE(devices_->IsConfigured(1));
    devices_->SetError(1, sys::Cancelled);
    window_->UpdateDevicePanels();
    EXPECT_TRUE(devices_->EjectPending(1));

    devices_->ClearError(1);
    window_->UpdateDevicePanels();
    ASSERT_FALSE(devices_->EjectPending(1));
    fs::rename(home_ / "drives" / "e", home_ / "drives" / "e.out");
    devices_->SetError(1, sys::NotReady);
    window_->UpdateDevicePanels();
    fs::rename(home_ / "drives" / "e.out", home_ / "drives" / "e");
    EXPECT_FALSE(devices_->EjectPending(1));
}

// The disk is taken out and another put in before the next update shows the error: the
// update ejects nothing, so the new disk is not thrown out under the disk change's dialogs.
TEST_F(DevicePanels, ADiskPutInBeforeTheUpdateIsNotEjected) {
    const auto e = home_ / "drives" / "e";
    fs::rename(e, home_ / "drives" / "e.out");
    devices_->SetError(1, sys::NotReady);
    fs::create_directory(e);  // another disk, of a serial of its own
    ASSERT_TRUE(devices_->IsOtherMedium(1));
    window_->UpdateDevicePanels();
    EXPECT_FALSE(devices_->EjectPending(1));
    EXPECT_TRUE(fs::exists(e));
}

// Drive 1 on a drive whose file system stops answering (its driver stopped): every panel
// update returns at once, the panel shows the drive in error with the reason, and the panel
// is normal again once the drive answers.
class HungDrivePanels : public DevicePanels {
protected:
    void SetUp() override {
        StationTest::SetUp();
        std::string why;
        if (!drive_.Mount(home_ / "e.img", home_ / "media" / "e", why)) GTEST_SKIP() << why;
        writeMachine("[drives.c]\npath = \"drives/c\"\n[drives.e]\ntype = \"removable\"\npath = \"" +
                     (home_ / "media" / "e").string() + "\"\n");
        writeBytes(home_ / "registry.toml",
                   "[Software.Harkwell.\"Recorder 1\".DeviceMO1]\nDrives = \"e\"\nCanUse = 1\n");
        Open();
        label_ = window_->findChild<QLabel*>("LabelDevice1Info");
    }
    // The timers' work until done or 15 s; the slowest panel update.
    template <typename Done>
    std::chrono::milliseconds Update(Done done) {
        std::chrono::milliseconds slowest{0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto start = std::chrono::steady_clock::now();
            devices_->WatchAnswers();
            window_->UpdateDevicePanels();
            slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - start));
            if (done()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return slowest;
    }

    test::HungDrive drive_;
    QLabel* label_ = nullptr;
};

TEST_F(HungDrivePanels, ThePanelShowsTheDriveInErrorWithoutWaitingForIt) {
    ASSERT_NE(label_, nullptr);
    const QString working = Text(10396);  // "Устройство "
    const QString reason = QString::fromStdString(sys::errorText(sys::NotAnswering)).trimmed();
    window_->UpdateDevicePanels();
    ASSERT_TRUE(label_->text().startsWith(working)) << label_->text().toStdString();

    drive_.Stop();
    const auto slowest = Update([&] { return label_->text().contains(reason); });
    ASSERT_TRUE(drive_.Mounted()) << "the image was unmounted under the test";
    EXPECT_TRUE(label_->text().contains(reason)) << label_->text().toStdString();
    EXPECT_TRUE(label_->text().startsWith(Text(10391))) << "the panel shows the device's error";
    EXPECT_LT(slowest.count(), 1000) << "a panel update waited on the hung drive";

    drive_.Resume();
    Update([&] { return label_->text().startsWith(working); });
    EXPECT_TRUE(label_->text().startsWith(working)) << label_->text().toStdString();
}

}  // namespace
}  // namespace kv
