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

// True while the disk asked about is still the one in the drive: an answer never ejects the
// disk that the operator has put in meanwhile.
bool StillThere(char letter, const sys::VolumeInfo& asked) {
    sys::VolumeInfo now;
    return sys::readVolume(letter, now) && now.serial == asked.serial && now.label == asked.label;
}

}  // namespace

void NewDisk(TDevice& devices, int d, DiskChangeDialogs& dialogs) {
    if (d != 1 && d != 2) return;
    const auto root = devices.GetRoot(d);
    sys::VolumeInfo info;
    auto ejectAsked = [&] {
        if (!root.empty() && StillThere(root[0], info)) devices.Eject(d);
    };
    if (!root.empty()) {
        // A disk that went out again is nothing to ask about: the next one is taken as it
        // comes, the drive staying in error until then.
        if (!sys::readVolume(root[0], info)) return;
        TDateTime first = 0, last = 0;
        const bool known = DiskJournal && DiskJournal->Disks().FindTimes(
                                              info.label.substr(0, JournalLabelLimit),
                                              info.serial, first, last);
        if (!known && !dialogs.UseUnknownDisk(d)) {
            ejectAsked();
            return;
        }
    }
    if (!dialogs.PrepareNewDisk(d, root.empty() ? 'a' : root[0])) {
        ejectAsked();
        return;
    }
    // Only a disk that is still there is accepted: one taken out while the dialogs were open
    // would be noted as a disk without a label and sent copies it cannot take.
    if (!devices.ReadVolumeInfo(d)) return;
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
            // The disk now in the drive is the operator's to decide on: an eject still due
            // was for the disk that was there before.
            devices.CancelEject(d);
            if (devices.IsOtherMedium(d)) {
                NewDisk(devices, d, dialogs);
            } else {
                switch (dialogs.ConfirmDriveChange(d)) {
                    case DiskChangeDialogs::Append:
                        // Still the same disk, or the drive stays in error for the next one.
                        if (!devices.IsReadable(d) || devices.IsOtherMedium(d)) break;
                        devices.FreePendingCopies(d);
                        devices.ClearError(d);
                        break;
                    case DiskChangeDialogs::Erase:
                        NewDisk(devices, d, dialogs);
                        break;
                    default:
                        if (devices.IsReadable(d) && !devices.IsOtherMedium(d)) devices.Eject(d);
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
