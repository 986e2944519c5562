#include "engine/options.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include "engine/alerts.h"
#include "engine/myregistry.h"
#include "engine/strings.h"
#include "foundation/exceptions.h"
#include "platform/filesystem.h"
#include "platform/station.h"

namespace kv {

TOptions* ProgramOptions = nullptr;

// Defined with the user list.
void LoadUsers(TOptions& options, TMyRegistry& reg);
bool PrepareUsersForSave(TOptions& options);
void SaveUsers(const TOptions& options, TMyRegistry& reg);

namespace {

constexpr std::size_t NameField = 32;  // MachineName and a channel's Name
constexpr std::size_t AutoNoteField = 128;

std::int32_t Clamp(std::int32_t value, std::int32_t low, std::int32_t high) {
    return std::clamp(value, low, high);
}

bool IsDriveOfType(char letter, sys::DriveType type) {
    const auto* drive = sys::Machine::current().drive(letter);
    return drive && drive->type == type;
}

char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// The Limit entry of a letter, or null for what is no letter (the lists are edited by hand).
std::int32_t* LimitOf(TDeviceOptions& dev, char c) {
    const char letter = Lower(c);
    return letter >= 'a' && letter <= 'z' ? &dev.Limit[static_cast<std::size_t>(letter - 'a')]
                                          : nullptr;
}

std::string ComputerName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return {};
    return name;
}

// A number of this computer that stays the same from run to run, so that two stations
// installed side by side are unlikely to name their records alike.
std::int32_t DefaultMachineId() {
    std::string seed;
    std::ifstream in("/etc/machine-id");
    if (in) seed.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    while (!seed.empty() && std::isspace(static_cast<unsigned char>(seed.back()))) seed.pop_back();
    if (seed.empty()) seed = ComputerName();
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (unsigned char c : seed) hash = (hash ^ c) * 16777619u;
    return Clamp(static_cast<std::int32_t>(hash % 100), 1, 99);
}

std::string BoardKey(int b) {
    return "Board" + std::to_string(b);
}
std::string ChannelKey(int b, int c) {
    return BoardKey(b) + "\\Channel" + std::to_string(c);
}
std::string RootOf(const std::string& drives) {
    return drives.empty() ? std::string() : drives.substr(0, 1) + ":\\";
}
std::string LimitName(char letter) {
    return std::string("Limit") + letter;
}

void ReadChannel(TChannelOptions& ch, TMyRegistry& reg, int b, int c) {
    ch.StartByLevel = reg.ReadBool("StartByLevel", true);
    ch.StartLevel = Clamp(reg.ReadInteger("StartLevel", 0), 0, 1);
    ch.StartLen = Clamp(reg.ReadInteger("StartLen", 10), 1, 31);
    ch.StopLen = Clamp(reg.ReadInteger("StopLen", 10), 1, 63);
    ch.AGC = reg.ReadBool("AGC", true);
    ch.RecordGain = Clamp(reg.ReadInteger("RecordGain", 127), 0, 255);
    ch.DaysToStore = Clamp(reg.ReadInteger("DaysToStore", 1), 1, 60);
    const std::string name = LoadStr(EStr::ChannelWord) + std::to_string(c + 1) +
                             LoadStr(EStr::OnBoardWord) + std::to_string(b + 1);
    ch.Name = reg.ReadStringBuf("Name", name, NameField);
    ch.AutoNote = reg.ReadStringBuf("AutoNote", "", AutoNoteField);
    ch.Type = static_cast<std::uint8_t>(reg.ReadInteger("Type", 0));
    if (ch.Type > 1) ch.Type = 0;
    // A voice channel has no serial speed, and none is stored for it.
    ch.COMSpeed = 0;
    if (ch.Type == 1) {
        ch.COMSpeed = reg.ReadInteger("COMSpeed", 0);
        if (ch.COMSpeed < 1 || ch.COMSpeed > 5) ch.COMSpeed = 1;
    }
    ch.SplitFiles = reg.ReadBool("SplitFiles", true);
    ch.SplitMinutes = Clamp(reg.ReadInteger("SplitMinutes", 15), 10, 60);
    ch.OverlapSeconds = Clamp(reg.ReadInteger("OverlapSeconds", 10), 0, 60);
    ch.TimeoutSeconds = Clamp(reg.ReadInteger("TimeoutSeconds", 0), 0, 86400);
}

void WriteChannel(const TChannelOptions& ch, TMyRegistry& reg) {
    reg.WriteBool("StartByLevel", ch.StartByLevel);
    reg.WriteInteger("StartLevel", ch.StartLevel);
    reg.WriteInteger("StartLen", ch.StartLen);
    reg.WriteInteger("StopLen", ch.StopLen);
    reg.WriteBool("AGC", ch.AGC);
    reg.WriteInteger("DaysToStore", ch.DaysToStore);
    reg.WriteInteger("RecordGain", ch.RecordGain);
    reg.WriteString("Name", ch.Name);
    reg.WriteString("AutoNote", ch.AutoNote);
    reg.WriteInteger("Type", ch.Type);
    if (ch.Type == 1)
        reg.WriteInteger("COMSpeed", ch.COMSpeed);
    else
        reg.DeleteValue("COMSpeed");  // what a telemetry channel once had is of no use now
    reg.WriteBool("SplitFiles", ch.SplitFiles);
    reg.WriteInteger("SplitMinutes", ch.SplitMinutes);
    reg.WriteInteger("OverlapSeconds", ch.OverlapSeconds);
    reg.WriteInteger("TimeoutSeconds", ch.TimeoutSeconds);
}

// The hard disk keeps the fixed drives of its list, in the list's order, each once.
std::string FixedDrives(const std::string& drives) {
    std::string kept;
    for (char c : drives) {
        const char letter = Lower(c);
        if (IsDriveOfType(letter, sys::DriveType::Fixed) && kept.find(letter) == std::string::npos)
            kept += letter;
    }
    return kept;
}

void ReadRemovable(TOptions& o, TMyRegistry& reg, int i) {
    auto& dev = o.Device[static_cast<std::size_t>(i)];
    reg.OpenSubKey(i == 1 ? "DeviceMO1" : "DeviceMO2");
    const std::string drives = reg.ReadString("Drives", "");
    dev.Drives = drives.empty() ? std::string() : std::string(1, Lower(drives[0]));
    dev.CanUse = reg.ReadBool("CanUse", true);
    dev.Limit[0] = std::max(reg.ReadInteger("Limit", 2), 1);
    dev.Lock = reg.ReadBool("Lock", true);
    dev.Eject = reg.ReadBool("Eject", true);
    if (dev.CanUse &&
        (dev.Drives.empty() || !IsDriveOfType(dev.Drives[0], sys::DriveType::Removable))) {
        PostAlert(LoadStr(i == 1 ? EStr::BadRemovable1 : EStr::BadRemovable2), SevError);
        o.PickRemovableDrive(i);
    }
}

}  // namespace

void TChannelOptions::CopyFrom(const TChannelOptions& other) {
    if (&other == this) return;
    const std::string name = Name;
    const std::int32_t speed = COMSpeed;
    *this = other;
    Name = name;
    COMSpeed = speed;
}

void TBoardOptions::CopyFrom(const TBoardOptions& other) {
    if (&other == this) return;
    CompressionMethod = other.CompressionMethod;
    PrerecordSec = other.PrerecordSec;
    BoardModel = other.BoardModel;
    for (std::size_t c = 0; c < Channel.size(); ++c) Channel[c].CopyFrom(other.Channel[c]);
}

int DriveLetterIndex(char c) {
    const char letter = Lower(c);
    if (letter < 'a' || letter > 'z')
        throw ERuntimeError(LoadStr(EStr::BadDriveLetter), SevCritical);
    return letter - 'a';
}

void TOptions::PickRemovableDrive(int i) {
    auto& dev = Device[static_cast<std::size_t>(i)];
    dev.CanUse = false;
    dev.Limit = DefaultLimits();
    dev.Drives.clear();
    const std::string& other = Device[1].Drives;
    for (const char* p = DefaultDriveOrder; *p; ++p) {
        if (!IsDriveOfType(*p, sys::DriveType::Removable)) continue;
        if (i == 2 && !other.empty() && other[0] == *p) continue;
        dev.Drives = std::string(1, *p);
        break;
    }
    dev.Root = RootOf(dev.Drives);
}

TOptions::TOptions() {
    TMyRegistry reg(RecorderKey);

    NumberOfBoards = Clamp(reg.ReadInteger("NumberOfBoards", 1), 1, MaxBoards);
    MachineID = Clamp(reg.ReadInteger("MachineID", DefaultMachineId()), 1, 99);
    std::string computer = ComputerName();
    if (computer.empty()) computer = LoadStr(EStr::UnknownComputer);
    MachineName = reg.ReadStringBuf("MachineName", CutToChars(computer, NameField - 1), NameField);
    SequentalMode = reg.ReadBool("SequentalMode", false);
    NoLazyWrite = reg.ReadBool("NoLazyWrite", false);
    FilesInFolderLimit = Clamp(reg.ReadInteger("FilesInFolderLimit", 2000), 500, 10000);
    LogoffMinutes = Clamp(reg.ReadInteger("LogoffMinutes", 10), 1, 30) * 60;
    FloppyAlert = reg.ReadBool("FloppyAlert", false);
    FloppyBeep = reg.ReadBool("FloppyBeep", true);
    FilesRefresh = reg.ReadBool("FilesRefresh", false);
    PacketSize = Clamp(reg.ReadInteger("PacketSize", 32), 1, 32) * 1024;
    ABOCTAction = Clamp(reg.ReadInteger("ABOCTAction", 0), 0, 3);
    OverlapMinutes = Clamp(reg.ReadInteger("OverlapMinutes", 15), 0, 30);
    OverlapItems = Clamp(reg.ReadInteger("OverlapItems", 2), 0, 10);
    FlushCacheDelay = Clamp(reg.ReadInteger("FlushCacheDelay", 15), 0, 30);
    TimeAutoCorrection = reg.ReadBool("TimeAutoCorrection", false);
    TimeDeviceCOMPort = Clamp(reg.ReadInteger("TimeDeviceCOMPort", 1), 1, 4);
    WatchForHang = reg.ReadBool("WatchForHang", false);
    AutoWakeUpBoards = reg.ReadBool("AutoWakeUpBoards", true);

    for (int b = 0; b < MaxBoards; ++b) {
        auto& board = Board[static_cast<std::size_t>(b)];
        reg.OpenSubKey(BoardKey(b));
        board.CompressionMethod =
            static_cast<std::uint8_t>(reg.ReadInteger("CompressionMethod", 5));
        if (board.CompressionMethod > 6) board.CompressionMethod = 5;
        // The live board's model is filled in by the board set, which does not exist yet
        // when the settings are first read.
        board.BoardModel = 0;
        board.PrerecordSec = Clamp(reg.ReadInteger("PrerecordSec", 2), 0, 4);
        for (int c = 0; c < ChannelsPerBoard; ++c) {
            reg.OpenSubKey(ChannelKey(b, c));
            ReadChannel(board.Channel[static_cast<std::size_t>(c)], reg, b, c);
        }
    }

    auto& hdd = Device[0];
    reg.OpenSubKey("DeviceHDD");
    hdd.Drives = FixedDrives(reg.ReadString("Drives", DefaultDriveOrder));
    for (char letter : hdd.Drives) {
        if (auto* limit = LimitOf(hdd, letter))
            *limit = std::max(reg.ReadInteger(LimitName(letter), 10), 2);
    }
    hdd.CanUse = true;  // the hard disk is always written

    ReadRemovable(*this, reg, 1);
    ReadRemovable(*this, reg, 2);

    reg.OpenSubKey("Users");
    LoadUsers(*this, reg);

    // In sequential mode drive 2 waits until drive 1 is full, so it is not written at the
    // same time; the mode needs both drives.
    if (!Device[1].CanUse || !Device[2].CanUse) SequentalMode = false;
    if (SequentalMode) Device[2].CanUse = false;

    for (auto& dev : Device) dev.Root = RootOf(dev.Drives);
    // Records go to the hard disk's letter with the most room; the first wins a tie.
    std::int64_t best = -1;
    hdd.Root.clear();
    for (char letter : hdd.Drives) {
        const auto space = sys::diskSpace(std::string(1, letter) + ":\\");
        if (space.freeBytes > best) {
            best = space.freeBytes;
            hdd.Root = std::string(1, letter) + ":\\";
        }
    }
}

bool TOptions::Save() {
    auto& registry = sys::Registry::instance();
    // A file that does not parse is never overwritten: say so once, not for every value.
    if (registry.problem() || !PrepareUsersForSave(*this)) {
        PostAlert(LoadStr(EStr::SettingsNotSaved), SevError);
        return false;
    }
    TMyRegistry reg(RecorderKey, registry);
    sys::RegistryBatch batch(registry);

    reg.WriteInteger("NumberOfBoards", NumberOfBoards);
    reg.WriteInteger("MachineID", MachineID);
    reg.WriteString("MachineName", MachineName);
    reg.WriteBool("SequentalMode", SequentalMode);
    reg.WriteBool("NoLazyWrite", NoLazyWrite);
    reg.WriteInteger("FilesInFolderLimit", FilesInFolderLimit);
    reg.WriteInteger("LogoffMinutes", LogoffMinutes / 60);
    reg.WriteInteger("PacketSize", PacketSize / 1024);
    reg.WriteBool("FloppyAlert", FloppyAlert);
    reg.WriteBool("FloppyBeep", FloppyBeep);
    reg.WriteBool("FilesRefresh", FilesRefresh);
    reg.WriteInteger("ABOCTAction", ABOCTAction);
    reg.WriteInteger("OverlapMinutes", OverlapMinutes);
    reg.WriteInteger("OverlapItems", OverlapItems);
    reg.WriteInteger("FlushCacheDelay", FlushCacheDelay);
    reg.WriteBool("TimeAutoCorrection", TimeAutoCorrection);
    reg.WriteInteger("TimeDeviceCOMPort", TimeDeviceCOMPort);
    reg.WriteBool("WatchForHang", WatchForHang);
    reg.WriteBool("AutoWakeUpBoards", AutoWakeUpBoards);

    for (int b = 0; b < MaxBoards; ++b) {
        const auto& board = Board[static_cast<std::size_t>(b)];
        reg.OpenSubKey(BoardKey(b));
        reg.WriteInteger("CompressionMethod", board.CompressionMethod);
        reg.WriteInteger("PrerecordSec", board.PrerecordSec);
        for (int c = 0; c < ChannelsPerBoard; ++c) {
            reg.OpenSubKey(ChannelKey(b, c));
            WriteChannel(board.Channel[static_cast<std::size_t>(c)], reg);
        }
    }

    auto& hdd = Device[0];
    reg.OpenSubKey("DeviceHDD");
    reg.WriteString("Drives", hdd.Drives);
    for (char letter : hdd.Drives) {
        if (const auto* limit = LimitOf(hdd, letter))
            reg.WriteInteger(LimitName(Lower(letter)), *limit);
    }
    reg.WriteBool("CanUse", true);

    const auto& mo1 = Device[1];
    reg.OpenSubKey("DeviceMO1");
    reg.WriteString("Drives", mo1.Drives);
    reg.WriteInteger("Limit", mo1.Limit[0]);
    reg.WriteBool("CanUse", mo1.CanUse);
    reg.WriteBool("Lock", mo1.Lock);
    reg.WriteBool("Eject", mo1.Eject);

    const auto& mo2 = Device[2];
    reg.OpenSubKey("DeviceMO2");
    reg.WriteString("Drives", mo2.Drives);
    reg.WriteInteger("Limit", mo2.Limit[0]);
    reg.WriteBool("Lock", mo2.Lock);
    reg.WriteBool("Eject", mo2.Eject);
    // Sequential mode holds drive 2 back only while the program runs; it is in use.
    reg.WriteBool("CanUse", SequentalMode || mo2.CanUse);

    reg.OpenSubKey("Users");
    SaveUsers(*this, reg);

    if (!batch.commit()) {
        PostAlert(LoadStr(EStr::SettingsNotSaved), SevError);
        return false;
    }
    return true;
}

}  // namespace kv
