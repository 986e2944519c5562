// The storage device panels of the main window against a removable folder drive: what an
// error shown on a panel does to the disk in the drive.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "engine/device.h"
#include "engine/options.h"
#include "platform/errors.h"
#include "recorder/mainwindow.h"
#include "recorder/recorderstrings.h"
#include "recorder/texts.h"
#include "main_window.h"
#include "support/fixture.h"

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

}  // namespace
}  // namespace kv
