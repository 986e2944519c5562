#pragma once
// Every setting of the Recorder. One instance, ProgramOptions, is read from the registry when
// the program starts; the settings dialog edits a copy of its own and saves it.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace kv {

constexpr int MaxBoards = 4;
constexpr int ChannelsPerBoard = 4;
constexpr int MaxChannels = MaxBoards * ChannelsPerBoard;
constexpr int DeviceCount = 3;  // 0 hard disk, 1 removable drive 1, 2 removable drive 2
constexpr const char* DefaultDriveOrder = "cdefghijklmnopqrstuvwxyzab";
constexpr const char* RecorderKey = "Software\\Harkwell\\Recorder 1";

struct TChannelOptions {
    bool StartByLevel = true;
    std::int32_t StartLevel = 0;
    std::int32_t StartLen = 10;
    std::int32_t StopLen = 10;  // seconds
    bool AGC = true;
    std::int32_t RecordGain = 127;
    std::int32_t DaysToStore = 1;
    std::string Name;       // at most 31 characters
    std::string AutoNote;   // at most 127
    std::uint8_t Type = 0;  // 0 voice, 1 telemetry
    std::int32_t COMSpeed = 0;
    bool SplitFiles = true;
    std::int32_t SplitMinutes = 15;
    std::int32_t OverlapSeconds = 10;
    std::int32_t TimeoutSeconds = 0;

    /// Everything but Name and COMSpeed.
    void CopyFrom(const TChannelOptions& other);
};

struct TBoardOptions {
    std::uint8_t CompressionMethod = 5;
    std::int32_t PrerecordSec = 2;
    std::int32_t BoardModel = 0;  // not stored
    std::array<TChannelOptions, ChannelsPerBoard> Channel;

    void CopyFrom(const TBoardOptions& other);
};

/// Every Limit entry holds 10 MB until the registry says otherwise.
constexpr std::array<std::int32_t, 26> DefaultLimits() {
    std::array<std::int32_t, 26> limits{};
    for (auto& limit : limits) limit = 10;
    return limits;
}

struct TDeviceOptions {
    bool CanUse = false;
    std::string Drives;  // lower-case letters; one for a removable drive
    // MB per letter a..z: the hard disk keeps a reserve on each of its letters, a removable
    // drive uses the first entry as its one limit.
    std::array<std::int32_t, 26> Limit = DefaultLimits();
    std::string Root;  // "c:\"
    bool Lock = true;
    bool Eject = true;
};

/// Bits of a user's rights word.
enum Right : std::uint32_t {
    RightSetup = 1u << 0,
    RightListenChannels = 1u << 1,
    RightListenRecords = 1u << 2,
    RightControlCopyQueue = 1u << 3,
    RightComplexFilter = 1u << 4,
    RightExit = 1u << 5,
    RightViewJournal = 1u << 6,
};

class TOptions {
public:
    /// Reads every setting (defaults for what cannot be read, clamped to bounds).
    TOptions();
    TOptions(const TOptions&) = delete;
    TOptions& operator=(const TOptions&) = delete;
    /// Writes every stored value in one batch; false, with an alert, when the settings did
    /// not reach the disk.
    bool Save();

    std::int32_t LogoffMinutes = 600;  // held in seconds
    std::int32_t OverlapMinutes = 15;
    std::int32_t OverlapItems = 2;
    std::int32_t FlushCacheDelay = 15;  // seconds
    std::array<TDeviceOptions, DeviceCount> Device;
    bool SequentalMode = false;
    bool NoLazyWrite = false;
    std::string MachineName;  // at most 31 characters
    std::int32_t MachineID = 1;
    std::int32_t FilesInFolderLimit = 2000;
    std::int32_t PacketSize = 32 * 1024;  // held in bytes
    bool FloppyAlert = false;
    bool FloppyBeep = true;
    std::atomic<bool> FilesRefresh{false};  // changed live by the main window
    std::int32_t ABOCTAction = 0;
    bool TimeAutoCorrection = false;
    std::int32_t TimeDeviceCOMPort = 1;
    bool WatchForHang = false;
    bool AutoWakeUpBoards = true;
    std::array<TBoardOptions, MaxBoards> Board;
    std::int32_t NumberOfBoards = 1;

    // Users: 0 the administrator, 1 the pseudo-user "Без пароля", then ordinary users.
    // Passwords hold what is stored: an Argon2id hash, or a plain value found in the
    // registry (accepted, and hashed at the next save) or just set by the settings dialog.
    std::vector<std::string> UserNames;
    std::vector<std::string> Passwords;
    std::vector<std::int32_t> UserRights;
    std::atomic<std::int32_t> CurrentUser{1};

    /// The first user of exactly this name, if the password matches, becomes current.
    /// False, with the current user unchanged, otherwise.
    bool Login(const std::string& name, const std::string& password);
    std::string GetUserName() const;
    bool IsLoggedIn() const { return CurrentUser != 1; }
    bool HasRight(Right r) const;
    bool CanSetup() const { return HasRight(RightSetup); }
    bool CanListenChannels() const { return HasRight(RightListenChannels); }
    bool CanListenRecords() const { return HasRight(RightListenRecords); }
    bool CanControlCopyQueue() const { return HasRight(RightControlCopyQueue); }
    bool CanUseComplexFilter() const { return HasRight(RightComplexFilter); }
    bool CanExit() const { return HasRight(RightExit); }
    bool CanViewJournal() const { return HasRight(RightViewJournal); }

    int GlobalChannelNumber(int index) const { return index + MachineID * 16 - 15; }
    /// Removable drive i (1 or 2) off, on the first removable letter (not drive 1's for 2).
    void PickRemovableDrive(int i);
};

/// 0 to 25 for a to z in either case; throws ERuntimeError (string 16400, severity 5).
int DriveLetterIndex(char c);

/// The live settings of the Recorder; null until the program created them.
extern TOptions* ProgramOptions;

/// Hashes a password for storing (Argon2id); verifies a stored value, hash or plain.
std::string HashPassword(const std::string& password);
bool VerifyPassword(const std::string& stored, const std::string& password);
bool IsPasswordHash(const std::string& stored);

}  // namespace kv
