#pragma once
// The change of a removable disk, in two halves. The operator's "change" puts a working drive
// in error, so that its most recent records wait for the next disk. The disk that then
// arrives is recognised as the one that was there or as a new one, checked against the disk
// journal and accepted through the operator's dialogs; what the drive missed is queued for it.
//
// Runs on the main thread; the dialogs are the Recorder's, given through DiskChangeDialogs.
#include <string>

namespace kv {

class TDevice;

/// The operator's answers in a disk change.
class DiskChangeDialogs {
public:
    /// The results of the question about a disk that came back.
    enum SameDisk : int { Append = 1, Cancel = 2, Erase = 4 };
    virtual ~DiskChangeDialogs() = default;
    /// The disk that was in drive d came back: Append, Cancel or Erase (anything else cancels).
    virtual int ConfirmDriveChange(int d) = 0;
    /// Drive d holds a disk that the journal does not know: is it to be used?
    virtual bool UseUnknownDisk(int d) = 0;
    /// The disk dialog for the new disk in the drive of letter; true when the operator
    /// accepted the disk.
    virtual bool PrepareNewDisk(int d, char letter) = 0;
};

/// One step of the change of drive d (1 or 2). A working drive is put in error and true
/// returned: the disk is to be ejected after the flush delay. A drive in error with a disk
/// that can be read takes it as a new or a returning disk; one without is loaded, or offered
/// a format when its disk holds no file system. Never throws.
bool ChangeDisk(TDevice& devices, int d, DiskChangeDialogs& dialogs);

/// The disk now in drive d is to be used as a new disk: a disk the journal does not know is
/// asked about first; the disk dialog prepares it; an accepted disk clears the drive's error,
/// receives the records it missed and is noted in the journal. Anything else ejects it.
void NewDisk(TDevice& devices, int d, DiskChangeDialogs& dialogs);

}  // namespace kv
