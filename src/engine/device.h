#pragma once
// The three storage devices: 0 the hard disk (one or more fixed drives, one current), 1 and
// 2 the removable drives. Decides which devices take a record at once, names the record
// folder, picks the hard-disk drive with most room, keeps each device's error state and, for
// a failed removable disk, which recent records its replacement must receive; and drives
// the removable media (lock, eject, load, format).
//
// Any thread may call it. Lock order: StateLock, then FolderLock or a source's history lock;
// never the other way round.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/options.h"
#include "engine/writer.h"
#include "platform/clock.h"

namespace kv {

/// Copies of the entries of one history that a replacing disk must receive, newest first:
/// every entry that started less than overlapMinutes before now, and older ones while fewer
/// than overlapItems were taken. Takes the history's lock. Returns the number taken.
int CollectPendingCopies(THistoryList& history, TDateTime now, int overlapMinutes, int overlapItems,
                         std::vector<THistoryItem>& out);

/// Ejects removable media a while after they were flushed, on a thread of its own started
/// by the first eject. Destroying it cancels what has not happened yet.
class TEjectTimer {
public:
    TEjectTimer() = default;
    ~TEjectTimer();
    TEjectTimer(const TEjectTimer&) = delete;
    TEjectTimer& operator=(const TEjectTimer&) = delete;

    /// (Re)arms the eject of slot 1 or 2 on drive letter after delay; reports nothing.
    void Arm(int slot, char letter, std::chrono::milliseconds delay);
    /// Cancels everything still due and waits for the thread.
    void Cancel();
    /// Cancels what is due for one slot.
    void Disarm(int slot);
    bool Pending(int slot) const;

private:
    void Run();
    struct Due {
        bool armed = false;
        char letter = 0;
        std::chrono::steady_clock::time_point at;
    };
    mutable std::mutex Lock;
    std::condition_variable Wake;
    std::array<Due, DeviceCount> Slots{};
    bool Stopping = false;
    std::thread Thread;
};

/// What the media operations ask the operator and the window that formats a disk; the
/// Recorder answers on its main thread. Without one a format asks nobody and does nothing.
class MediaDialogs {
public:
    virtual ~MediaDialogs() = default;
    /// A message with the exclamation icon and an OK button.
    virtual void Inform(const std::string& text, const std::string& caption) = 0;
    /// A question with Yes and No and the stop icon; true for Yes.
    virtual bool AskFormat(const std::string& text, const std::string& caption) = 0;
    /// The format window for the drive; 0 when the medium was formatted.
    virtual int FormatDrive(char letter) = 0;
};
extern std::atomic<MediaDialogs*> MediaDialogsHook;

class TDevice {
public:
    /// Built from the settings (ProgramOptions or the options given), which must outlive it.
    explicit TDevice(const TOptions& options);
    ~TDevice();
    TDevice(const TDevice&) = delete;
    TDevice& operator=(const TDevice&) = delete;

    bool IsConfigured(int i) const;
    bool IsUsed(int i) const;
    bool IsDirectWrite(int i) const;
    bool AnyRemovableUsed() const { return AnyRemovable; }
    std::string GetRoot(int i) const;
    std::string GetFolderPath(int i) const;  // without a trailing backslash
    /// Counts one record start; a full folder starts a new one.
    void CountFile();
    /// Makes the fixed drive with the largest margin over its reserve current. While the hard
    /// disk is in error, the error clears once a drive with room passes a write probe.
    void ChooseHardDisk();
    /// The five-second check: chooses again when below the reserve, and clears a hard-disk
    /// error once a drive can be written again.
    void CheckHardDisk();
    std::int64_t FreeMegabytes() const;
    bool IsBelowReserve() const;
    std::int64_t ReserveMegabytes() const { return HddReserveMB; }
    int DeviceOfLetter(char c) const;
    bool HasError(int i) const;
    bool HasErrorByLetter(char c) const;
    void SetError(int i, std::uint32_t code);
    void SetErrorByLetter(char c, std::uint32_t code);
    void ClearError(int i);
    std::int64_t GetErrorCode(int i) const;
    TDateTime GetErrorTime(int i) const;
    std::string GetErrorText(int i) const;
    /// Sizes of device i's medium. A removable drive's come from its probe: one that does not
    /// answer is put in error NotAnswering, one without a medium in error NotReady.
    std::int64_t TotalBytes(int i);
    std::int64_t FreeBytes(int i);
    /// A medium is in the drive and can be read (for a removable drive: its probe says so).
    bool IsReadable(int i) const;
    /// False while the probe of removable drive i has not answered in time. Never waits.
    bool IsAnswering(int i) const;
    /// Puts every working removable drive whose probe does not answer in error NotAnswering,
    /// and lifts that error once it answers again: with the disk it had, held copies go to it
    /// as after a disk change; with another disk or none it stays in error (NotReady) for the
    /// operator. Main thread, from a timer; never waits on a drive.
    void WatchAnswers();
    bool ReadVolumeInfo(int i);
    bool IsOtherMedium(int i) const;
    std::string GetName(int i) const;
    std::uint32_t GetSerial(int i) const;
    bool GetRecordTimeRange(int i, TDateTime& first, TDateTime& last) const;
    /// Entries the replacing disk of device i is still to receive (a copy; empty for none).
    std::vector<THistoryItem> PendingList(int i) const;
    bool HasPendingList(int i) const;
    void QueuePendingCopies(int i);
    void FreePendingCopies(int i);
    bool LockMedia(int i);
    bool UnlockMedia(int i);
    bool Eject(int i);
    /// Flushes now and ejects after FlushCacheDelay seconds.
    void EjectLater(int i);
    void EjectIfAllowed(int i);
    /// An eject is due for drive i: the disk will go out unless the drive is cleared first.
    bool EjectPending(int i) const;
    /// Calls off an eject still due for drive i: the disk now in it is not the one it was for.
    void CancelEject(int i);
    bool Load(int i);
    /// True when a medium is there to format and cannot be read as it is: a device that
    /// holds no file system. A disk that is merely not mounted is for Load, never for this.
    bool CanFormat(int i) const;
    /// Removable drives only: a drive that can be read is told it needs no format; one that
    /// cannot is offered the format window after a question.
    void Format(int i);

private:
    static bool Valid(int i) { return i >= 0 && i < DeviceCount; }
    char Letter(int i) const;  // first character of Root, 0 when none
    bool Probed(int i) const;  // a removable drive, answered for by its probe
    /// False, with the alert of a volume that cannot be reached, while drive i does not answer.
    bool Answers(int i) const;
    bool FlushVolume(int i);
    void SetErrorLocked(int i, std::uint32_t code, bool& ejectAfter);
    void CollectPending(int i);
    void SwitchSequential(int failed);
    void SetFolderPathsLocked();

    const TOptions& Options;
    mutable std::recursive_mutex StateLock;  // error state, pending lists, reserve, volumes
    mutable std::shared_mutex FolderLock;    // Root, FolderName, FolderPath, FilesInFolder
    std::atomic<std::int64_t> HddReserveMB{0};
    std::array<std::unique_ptr<std::vector<THistoryItem>>, DeviceCount> PendingCopies;
    std::array<int, 256> LetterDevice{};
    std::array<std::string, DeviceCount> Root;
    std::string FolderName;
    std::array<std::string, DeviceCount> FolderPath;
    std::array<std::atomic<bool>, DeviceCount> InUse{};
    std::array<std::atomic<bool>, DeviceCount> DirectWrite{};
    std::array<std::atomic<bool>, DeviceCount> InError{};
    std::array<bool, DeviceCount> EjectAllowed{};
    std::array<bool, DeviceCount> LockAllowed{};
    std::array<std::atomic<std::int64_t>, DeviceCount> ErrorCode{};
    std::array<TDateTime, DeviceCount> ErrorTime{};
    std::array<std::uint32_t, DeviceCount> VolumeSerial{};
    std::array<std::string, DeviceCount> VolumeLabel;
    int FilesInFolder = 0;
    int FilesInFolderLimit = 2000;
    bool AnyRemovable = false;
    TEjectTimer EjectTimer;
};

/// The station's storage devices; null until the start-up sequence created them.
extern std::atomic<TDevice*> StorageDevices;

/// Hook for the emergency cleanup, which a later part of the engine provides; null until then.
extern void (*StartEmergencyCleanup)();

}  // namespace kv
