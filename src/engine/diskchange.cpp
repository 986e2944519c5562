#include "engine/diskchange.h"

#include "engine/alerts.h"
#include "engine/copysink.h"
#include "engine/device.h"
#include "engine/disklog.h"
#include "engine/strings.h"
#include "engine/threadcopy.h"
#include "foundation/exceptions.h"
#include "platform/errors.h"
#include "platform/volume.h"

namespace kv {

namespace {

// The journal's name of a disk: its label, at most 128 characters here.
constexpr std::size_t JournalLabelLimit = 128;

void ResumeHeldCopies() {
    if (auto* copies = CopyThreadObject()) copies->CopyResumeAll();
}

}  // namespace

void NewDisk(TDevice& devices, int d, DiskChangeDialogs& dialogs) {
    if (d != 1 && d != 2) return;
    const auto root = devices.GetRoot(d);
    if (!root.empty()) {
        sys::VolumeInfo info;
        sys::readVolume(root[0], info);  // an unreadable volume is an unknown disk
        TDateTime first = 0, last = 0;
        const bool known = DiskJournal && DiskJournal->Disks().FindTimes(
                                              info.label.substr(0, JournalLabelLimit),
                                              info.serial, first, last);
        if (!known && !dialogs.UseUnknownDisk(d)) {
            devices.Eject(d);
            return;
        }
    }
    if (!dialogs.PrepareNewDisk(d, root.empty() ? 'a' : root[0])) {
        devices.Eject(d);
        return;
    }
    devices.ReadVolumeInfo(d);
    devices.ClearError(d);
    devices.QueuePendingCopies(d);
    PostAlert(LoadStr(EStr::DiskInsertedDevice) + std::to_string(d) +
                  LoadStr(EStr::DiskInsertedName) + devices.GetName(d),
              SevInfo);
    if (DiskJournal) DiskJournal->LogDiskInserted(d);
}

bool ChangeDisk(TDevice& devices, int d, DiskChangeDialogs& dialogs) {
    bool result = false;
    try {
        if (!devices.HasError(d)) {
            // A working disk to be changed: its latest records wait for the next one.
            devices.SetError(d, sys::Cancelled);
            result = true;
        } else if (devices.IsReadable(d)) {
            if (devices.IsOtherMedium(d)) {
                NewDisk(devices, d, dialogs);
            } else {
                switch (dialogs.ConfirmDriveChange(d)) {
                    case DiskChangeDialogs::Append:
                        devices.FreePendingCopies(d);
                        devices.ClearError(d);
                        break;
                    case DiskChangeDialogs::Erase:
                        NewDisk(devices, d, dialogs);
                        break;
                    default:
                        devices.Eject(d);
                        break;
                }
            }
            ResumeHeldCopies();
        } else if (devices.CanFormat(d)) {
            devices.Format(d);
        } else {
            devices.Load(d);
        }
    } catch (...) {  // the outcome is what was decided before the failure
    }
    return result;
}

}  // namespace kv
