#include "engine/threadcleanup.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>

#include "engine/alerts.h"
#include "engine/device.h"
#include "engine/mainthread.h"
#include "engine/strings.h"
#include "foundation/exceptions.h"
#include "foundation/names.h"
#include "foundation/record.h"
#include "platform/filesystem.h"

namespace kv {

std::atomic<bool> CleanupRunning{false};
std::atomic<bool> EmergencyCleanupRunning{false};
std::atomic<CleanupButton*> CleanupButtonHook{nullptr};

namespace {

constexpr std::int64_t Megabyte = 1048576;
constexpr const char* RecordMask = "????_??????.????*";
constexpr const char* FolderMask = "????.??.??  ??.??";

std::string RootOf(char letter) { return std::string(1, letter) + ":\\"; }

std::string HardDiskLetters(const TOptions& options) {
    std::string letters = options.Device[0].Drives;
    for (auto& c : letters) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return letters;
}

std::int64_t ReserveMB(const TOptions& options, char letter) {
    return options.Device[0].Limit[static_cast<std::size_t>(DriveLetterIndex(letter))];
}

std::int64_t FreeBytes(char letter) { return sys::diskSpace(RootOf(letter)).freeBytes; }

// Reserve + margin that the smart cleanup wants free, minus what is free.
std::int64_t NeedOf(const TOptions& options, char letter) {
    return ReserveMB(options, letter) * Megabyte + CleanupMargin - FreeBytes(letter);
}

bool Stopped(const CleanupStop& stop) { return stop && stop(); }

// The work, then finish, also when the work throws.
template <class Work, class Finish>
void RunThenFinish(Work work, Finish finish) {
    try {
        work();
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

// The same test before every delete of the hourly cleanup: the header read now, not what a
// listing said a while ago.
bool Expendable(const TFileInfo& info, TDateTime now) {
    return !info.Protected && info.Archived && KeepUntilTime(info) < now;
}

std::vector<sys::DirEntry> RecordFiles(const std::string& folder) {
    std::vector<sys::DirEntry> entries;
    if (!sys::findFiles(folder + RecordMask, entries)) entries.clear();
    std::erase_if(entries, [](const sys::DirEntry& e) { return e.isDirectory(); });
    return entries;
}

std::string WithoutBackslash(std::string path) {
    if (!path.empty() && path.back() == '\\') path.pop_back();
    return path;
}

void SetButton(bool enabled) {
    if (!CleanupButtonHook.load()) return;
    mainthread::Synchronize([enabled] {
        if (auto* button = CleanupButtonHook.load()) button->SetCleanupEnabled(enabled);
    });
}

}  // namespace

// --- smart cleanup ------------------------------------------------------------------------

TDriveCleanupInfo::TDriveCleanupInfo(char letter, std::int64_t target, const CleanupStop& stop)
    : Letter(letter), TargetBytes(target) {
    BuildFolderList(Folders, std::string(1, letter), 0, 0);
    const TDateTime now = Now();
    TDateTime latest = 0;  // the latest keep-until taken so far
    for (std::size_t f = 0; f < Folders.size() && !Stopped(stop); ++f) {
        for (const auto& entry : RecordFiles(Folders[f])) {
            TFileItem item;
            if (!MakeFileItem(item, entry)) continue;
            item.FolderIndex = static_cast<std::uint32_t>(f);
            if ((item.Flags & ItemReadOnly) || !(item.Flags & ItemArchive)) continue;
            if (!(item.Flags & ItemValid) || (item.Flags & ItemBadExpiry)) {
                // The directory entry cannot be trusted: the header knows.
                TFileInfo info;
                if (!LoadFileInfo(info, FileItemPath(item, Folders))) continue;
                item.KeepUntil = dateTimeToLocalFileTime(KeepUntilTime(info)).value_or(0);
            }
            const TDateTime k = localFileTimeToDateTime(item.KeepUntil);
            if (!(k < now)) continue;
            if (latest == 0) latest = k;
            // Once the target is reached, only what expires no later than the rest can
            // still displace something from the selection.
            if (SelectedBytes > TargetBytes && k > latest) continue;
            Items.push_back(item);
            SelectedBytes += item.Size;
            latest = std::max(latest, k);
        }
    }
    std::stable_sort(Items.begin(), Items.end(), [](const TFileItem& a, const TFileItem& b) {
        return a.KeepUntil < b.KeepUntil;
    });
    SelectedBytes = 0;
    TDateTime sum = 0;
    int count = 0;
    for (const auto& item : Items) {
        if (SelectedBytes >= TargetBytes) break;
        sum += localFileTimeToDateTime(item.KeepUntil);
        SelectedBytes += item.Size;
        ++count;
    }
    AverageKeepUntil = count ? sum / count : 0;
}

std::int64_t TDriveCleanupInfo::DeleteSelected(const CleanupStop& stop) {
    std::int64_t deleted = 0;
    const TDateTime now = Now();
    for (const auto& item : Items) {
        if (deleted >= TargetBytes || Stopped(stop)) break;
        const std::string path = FileItemPath(item, Folders);
        TFileInfo info;
        if (LoadFileInfo(info, path) && Expendable(info, now) && sys::deleteFile(path)) {
            deleted += item.Size;
        }
    }
    for (const auto& folder : Folders) sys::removeFolder(WithoutBackslash(folder));
    return deleted;
}

bool PreferForCleanup(const CleanupCandidate& candidate, const CleanupCandidate& best) {
    if (!candidate.Covers()) return false;
    return !best.Covers() || candidate.AverageKeepUntil < best.AverageKeepUntil;
}

bool SmartCleanup(const TOptions& options, const CleanupStop& stop) {
    const std::string letters = HardDiskLetters(options);
    if (letters.empty()) return false;
    std::vector<std::int64_t> needs;
    for (char letter : letters) needs.push_back(NeedOf(options, letter));
    if (std::any_of(needs.begin(), needs.end(), [](std::int64_t n) { return n < 0; })) {
        PostAlert(LoadStr(EStr::CleanupNotNeeded), SevInfo);
        return true;
    }

    // Only the best drive so far is kept: a scan may hold many items.
    auto best = std::make_unique<TDriveCleanupInfo>(letters[0], needs[0] + CleanupSlack, stop);
    CleanupCandidate bestWeight{needs[0], best->SelectedBytes, best->AverageKeepUntil};
    for (std::size_t i = 1; i < letters.size() && !Stopped(stop); ++i) {
        auto next = std::make_unique<TDriveCleanupInfo>(letters[i], needs[i] + CleanupSlack, stop);
        const CleanupCandidate weight{needs[i], next->SelectedBytes, next->AverageKeepUntil};
        if (PreferForCleanup(weight, bestWeight)) {
            best = std::move(next);
            bestWeight = weight;
        }
    }
    PostAlert(LoadStr(EStr::CleaningDrive) + std::string(1, best->Letter), SevInfo);
    best->DeleteSelected(stop);
    return FreeBytes(best->Letter) > ReserveMB(options, best->Letter) * Megabyte + CleanupMargin;
}

// --- plain cleanup ------------------------------------------------------------------------

void CleanupDrive(char letter, const CleanupStop& stop) {
    const TDateTime now = Now();
    const std::string root = RootOf(letter);
    std::vector<sys::DirEntry> folders;
    if (!sys::findFiles(root + FolderMask, folders)) return;
    for (const auto& folder : folders) {
        if (Stopped(stop)) return;
        if (!folder.isDirectory() || !IsHourFolderName(folder.name) ||
            HourFolderFileTime(folder.name) == 0) {
            continue;
        }
        const std::string path = root + folder.name;
        for (const auto& entry : RecordFiles(path + "\\")) {
            if (Stopped(stop)) return;
            const std::string file = path + "\\" + entry.name;
            TFileInfo info;
            if (LoadFileInfo(info, file) && Expendable(info, now)) sys::deleteFile(file);
        }
        sys::removeFolder(path);
    }
}

// --- emergency cleanup --------------------------------------------------------------------

std::vector<TFolderInfo> EmergencyFolderList(const TOptions& options) {
    std::vector<TFolderInfo> list;
    for (char letter : HardDiskLetters(options)) {
        const std::string root = RootOf(letter);
        std::vector<sys::DirEntry> entries;
        if (!sys::findFiles(root + FolderMask, entries)) continue;
        for (const auto& e : entries) {
            if (!e.isDirectory()) continue;
            const TDateTime time = HourFolderTime(root + e.name);
            if (time != 0) list.push_back({root + e.name, time});
        }
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const TFolderInfo& a, const TFolderInfo& b) { return a.Time < b.Time; });
    return list;
}

bool EmergencyDeleteArchived(const std::string& path) {
    bool announced = false;
    for (const auto& entry : RecordFiles(path + "\\")) {
        const std::string file = path + "\\" + entry.name;
        TFileInfo info;
        if (!LoadFileInfo(info, file) || info.Protected || !info.Archived || !sys::deleteFile(file))
            continue;
        if (!announced) PostAlert(LoadStr(EStr::EmergencyFolder) + path, SevError);
        announced = true;
    }
    sys::removeFolder(path);
    return announced;
}

void EmergencyDeleteFolder(const std::string& path) {
    PostAlert(LoadStr(EStr::EmergencyFolder) + path, SevError);
    for (const auto& entry : RecordFiles(path + "\\")) {
        const std::string file = path + "\\" + entry.name;
        TFileInfo info;
        // Unexpired and unarchived records go too; undeletable ones and those being
        // written or copied stay (the file system refuses them as well).
        if (!LoadFileInfo(info, file) || info.Protected || !sys::deleteFile(file)) continue;
        // Its copy was still owed: the operator must know which sound is gone.
        if (!info.Archived) PostAlert(LoadStr(EStr::EmergencyCopyLost) + file, SevError);
    }
    sys::removeFolder(path);
}

bool EmergencyEnoughFree(const TOptions& options) {
    for (char letter : HardDiskLetters(options)) {
        if (FreeBytes(letter) / Megabyte > ReserveMB(options, letter) + CleanupMargin / Megabyte) {
            return true;
        }
    }
    return false;
}

// --- threads ------------------------------------------------------------------------------

TThreadCleanup::TThreadCleanup(const TOptions& options)
    : TThread("Cleanup", ThreadPriority::Idle), Options(options) {}

TThreadCleanup::~TThreadCleanup() = default;

void TThreadCleanup::Execute() {
    if (CleanupRunning.exchange(true)) return;
    // The guard and the button come back whatever ends the run.
    auto finish = [] {
        CleanupRunning.store(false);
        try {
            SetButton(true);
            PostAlert(LoadStr(EStr::CleanupFinished), SevInfo);
        } catch (...) {
        }
    };
    RunThenFinish([this] { Run(); }, finish);
}

void TThreadCleanup::Run() {
    SetButton(false);
    PostAlert(LoadStr(EStr::CleanupStarted), SevInfo);
    const CleanupStop stop = [this] { return Terminated(); };
    if (SmartCleanup(Options, stop)) return;
    PostAlert(LoadStr(EStr::SmartCleanupFailed), SevError);
    for (char letter : HardDiskLetters(Options)) {
        if (Terminated()) return;
        CleanupDrive(letter, stop);
    }
}

TThreadEmergencyCleanup::TThreadEmergencyCleanup(const TOptions& options)
    : TThread("EmergencyCleanup", ThreadPriority::Normal), Options(options) {}

TThreadEmergencyCleanup::~TThreadEmergencyCleanup() = default;

void TThreadEmergencyCleanup::Execute() {
    if (EmergencyCleanupRunning.exchange(true)) return;
    auto finish = [] {
        try {
            PostAlert(LoadStr(EStr::EmergencyFinished), SevError);
        } catch (...) {
        }
        EmergencyCleanupRunning.store(false);
    };
    RunThenFinish([this] { Run(); }, finish);
}

void TThreadEmergencyCleanup::Run() {
    PostAlert(LoadStr(EStr::EmergencyStarted), SevError);
    // A record whose copy is still owed may be the only place its sound is (a removable disk
    // that has been away): the archived records of every folder go first, and only when that
    // does not bring room do whole folders follow.
    for (const auto& folder : EmergencyFolderList(Options)) {
        if (Terminated()) return;
        if (EmergencyDeleteArchived(folder.Path) && EmergencyEnoughFree(Options)) return;
    }
    if (EmergencyEnoughFree(Options)) return;
    for (const auto& folder : EmergencyFolderList(Options)) {
        if (Terminated()) return;
        EmergencyDeleteFolder(folder.Path);
        if (EmergencyEnoughFree(Options)) return;
    }
}

// --- runs ---------------------------------------------------------------------------------

namespace {

// Runs that have not been waited for yet. A run cannot destroy itself (its destructor
// joins it), so the next start or the program end does it.
std::mutex runsLock;
std::vector<std::unique_ptr<TThread>> runs;

void Reap() {
    std::vector<std::unique_ptr<TThread>> ended;
    {
        std::lock_guard lock(runsLock);
        auto it = std::stable_partition(runs.begin(), runs.end(),
                                        [](const auto& run) { return !run->Finished(); });
        std::move(it, runs.end(), std::back_inserter(ended));
        runs.erase(it, runs.end());
    }
    for (auto& run : ended) run->WaitFor();
}

void Launch(std::unique_ptr<TThread> run) {
    Reap();
    TThread* started = run.get();
    {
        std::lock_guard lock(runsLock);
        runs.push_back(std::move(run));
    }
    started->Start();
}

void Finish(bool stop) {
    std::vector<std::unique_ptr<TThread>> all;
    {
        std::lock_guard lock(runsLock);
        all.swap(runs);
    }
    if (stop) {
        for (auto& run : all) run->Terminate();
    }
    for (auto& run : all) run->WaitFor();
}

}  // namespace

void StartCleanup() {
    if (ProgramOptions) Launch(std::make_unique<TThreadCleanup>(*ProgramOptions));
}

void StartEmergencyCleanupRun() {
    if (ProgramOptions) Launch(std::make_unique<TThreadEmergencyCleanup>(*ProgramOptions));
}

void InstallEmergencyCleanup() { StartEmergencyCleanup = &StartEmergencyCleanupRun; }

void StopCleanups() { Finish(true); }

void WaitForCleanups() { Finish(false); }

}  // namespace kv
