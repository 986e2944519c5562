#pragma once
// Cleanup of the hard disk's drives; removable disks are never touched.
//
// The hourly cleanup deletes records that are safe to lose: not read-only (undeletable),
// archived (no deferred copy pending) and past their keep-until moment. It first tries to
// free just enough room on one drive (the smart cleanup) and falls back to deleting every
// such record. The emergency cleanup runs when recording is about to run out of room: it
// deletes the archived records, oldest folder first, and only when that is not enough whole
// record folders, oldest first, until some drive has room again.
//
// Neither ever deletes a read-only record or one the station holds open (being written or
// copied): the file system refuses both, and a folder that still holds one stays.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/options.h"
#include "engine/thread.h"
#include "foundation/fileitem.h"
#include "platform/clock.h"

namespace kv {

/// A run of the respective cleanup is in progress; tested and set in one step.
extern std::atomic<bool> CleanupRunning;
extern std::atomic<bool> EmergencyCleanupRunning;

/// The room above its reserve that the cleanup aims for on a drive, and what it asks for
/// beyond a drive's need so that the next record does not start a cleanup at once.
constexpr std::int64_t CleanupMargin = 52'428'800;
constexpr std::int64_t CleanupSlack = CleanupMargin / 10;

/// The main window's cleanup button: a run switches it off while it lasts. Called on the
/// main thread only.
class CleanupButton {
public:
    virtual ~CleanupButton() = default;
    virtual void SetCleanupEnabled(bool enabled) = 0;
};
/// Set by the main window; null while there is none.
extern std::atomic<CleanupButton*> CleanupButtonHook;

/// True when a run should give up between two files (the program is ending).
using CleanupStop = std::function<bool()>;

/// One hard-disk drive as the smart cleanup sees it: its expired candidates, sorted by
/// keep-until, and the earliest-expiring prefix of them that reaches the target.
class TDriveCleanupInfo {
public:
    TDriveCleanupInfo(char letter, std::int64_t target, const CleanupStop& stop = {});

    /// Deletes the selection from the earliest, until the target is freed; then removes
    /// the folders that became empty. Returns the bytes deleted.
    std::int64_t DeleteSelected(const CleanupStop& stop = {});

    char Letter;
    TFoldersList Folders;
    TFileItemsList Items;
    TDateTime AverageKeepUntil = 0;  // of the selection; 0 when it is empty
    std::int64_t SelectedBytes = 0;
    std::int64_t TargetBytes;
};

/// What the smart cleanup weighs of a drive.
struct CleanupCandidate {
    std::int64_t Need;          // bytes short of reserve + margin
    std::int64_t Selected;      // bytes of its selection
    TDateTime AverageKeepUntil;
    bool Covers() const { return Selected > Need; }
};
/// Whether candidate takes the place of the best drive so far: a drive whose selection
/// covers its need always wins over one whose selection does not, never the reverse; among
/// those that cover, the one whose selection expired earlier on average.
bool PreferForCleanup(const CleanupCandidate& candidate, const CleanupCandidate& best);

/// Frees reserve + margin on the one drive chosen; false when that drive still lacks it.
/// True at once, deleting nothing, when some drive has that much already.
bool SmartCleanup(const TOptions& options, const CleanupStop& stop = {});
/// Deletes every deletable expired record of the drive's record folders and removes the
/// folders that became empty. The "Undeletable" folder is not visited.
void CleanupDrive(char letter, const CleanupStop& stop = {});

struct TFolderInfo {
    std::string Path;  // drive root + folder name, no trailing backslash
    TDateTime Time;    // the moment the name gives
};
/// The record folders of every hard-disk drive, oldest first; equal times keep the order of
/// the drives. Names of moments that do not exist are left out.
std::vector<TFolderInfo> EmergencyFolderList(const TOptions& options);
/// The first pass: deletes the folder's archived records (no copy pending) that are not
/// undeletable, then the folder when that emptied it. True when it deleted any (it is then
/// announced like a folder of the second pass).
bool EmergencyDeleteArchived(const std::string& path);
/// The second pass: deletes every record of the folder but those the file system refuses,
/// naming in an alert each one whose copy was still owed, then the folder.
void EmergencyDeleteFolder(const std::string& path);
/// Some hard-disk drive has more free megabytes than its reserve + 50.
bool EmergencyEnoughFree(const TOptions& options);

/// The hourly cleanup, at idle priority: smart cleanup, else the plain one on every drive.
class TThreadCleanup : public TThread {
public:
    explicit TThreadCleanup(const TOptions& options);
    ~TThreadCleanup() override;

protected:
    void Execute() override;

private:
    void Run();
    const TOptions& Options;
};

/// The emergency cleanup, at normal priority: recording is about to run out of room.
class TThreadEmergencyCleanup : public TThread {
public:
    explicit TThreadEmergencyCleanup(const TOptions& options);
    ~TThreadEmergencyCleanup() override;

protected:
    void Execute() override;

private:
    void Run();
    const TOptions& Options;
};

/// Start one run on ProgramOptions (nothing while there are none), which must outlive it.
/// Runs free themselves: each is kept here until it has ended, and reaped by the next start
/// or by StopCleanups. The hourly timer and the cleanup button call StartCleanup.
void StartCleanup();
void StartEmergencyCleanupRun();
/// Points the storage devices' StartEmergencyCleanup hook at StartEmergencyCleanupRun.
void InstallEmergencyCleanup();
/// Asks the runs in progress to end after the file at hand and waits for them (program end,
/// once nothing can start another, before the settings go). On the main thread it serves
/// their calls to the main thread meanwhile.
void StopCleanups();
/// Waits for the runs in progress to finish their work.
void WaitForCleanups();

}  // namespace kv
