// File and folder names as a drive may hold them: a directory entry made into a catalogue
// item, a folder name read as a time, a station path resolved under its drive, a search
// mask, and folders of such names listed by the folder list and the search.
#include <fuzzer/FuzzedDataProvider.h>

#include <filesystem>
#include <system_error>

#include "foundation/fileitem.h"
#include "foundation/names.h"
#include "platform/filesystem.h"
#include "platform/station.h"
#include "support.h"

namespace {

using namespace kv;
namespace fs = std::filesystem;

// What a directory entry can be called: no NUL, no slash, not "." or "..".
bool IsEntryName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.size() < 250 &&
           name.find('\0') == std::string::npos && name.find('/') == std::string::npos;
}

void CheckItem(const sys::DirEntry& entry) {
    TFileItem item;
    const bool listed = MakeFileItem(item, entry);
    (void)GetItemDuration(item);
    (void)GetItemDurationChecked(item);
    if (!listed) return;
    fuzz::Check(item.Suffix[sizeof item.Suffix - 1] == '\0', "an item's suffix stays terminated");
    const TFoldersList folders{"c:\\2004.03.15  14.05\\"};
    (void)FileItemName(item);
    (void)FileItemPath(item, folders);
}

void CheckFolderName(const std::string& name) {
    const TDateTime t = HourFolderTime("c:\\" + name);
    (void)HourFolderFileTime(name);
    if (IsHourFolderName(name) && t != 0)
        fuzz::Check(HourFolderName(t) == name, "a folder name read as a time names it again");
}

// A station path never resolves outside its drive.
void CheckResolve(const std::string& rest) {
    const auto host = sys::resolvePath("c:\\" + rest);
    if (!host) return;
    const std::string root = fuzz::DriveC().lexically_normal().string();
    const fs::path resolved = host->lexically_normal();
    const std::string text = resolved.string();
    fuzz::Check(text == root || text.rfind(root + "/", 0) == 0,
                "a station path stays under its drive");
    for (auto it = host->begin(); it != host->end(); ++it)
        fuzz::Check(*it != "..", "a resolved path has no parent step");
}

void CheckFolders(const std::vector<std::string>& names, sys::FileTime from, sys::FileTime to) {
    std::error_code ec;
    std::vector<fs::path> made;
    for (const auto& name : names) {
        if (!IsEntryName(name)) continue;
        const fs::path folder = fuzz::DriveC() / name;
        if (!fs::create_directory(folder, ec)) continue;
        made.push_back(folder);
        fuzz::WriteFile(folder / "0315_140509.0103", std::string(600, '\x7f'));
    }
    TFoldersList folders;
    BuildFolderList(folders, "c", from, to);
    for (const auto& f : folders) {
        fuzz::Check(!f.empty() && f.back() == '\\', "every listed folder ends with a backslash");
        std::vector<sys::DirEntry> entries;
        (void)sys::findFiles(f + "*", entries);
        for (const auto& e : entries) CheckItem(e);
    }
    for (const auto& name : names) {
        std::vector<sys::DirEntry> entries;
        (void)sys::findFiles("c:\\" + name, entries);
    }
    for (const auto& folder : made) fs::remove_all(folder, ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)fuzz::Station();
    FuzzedDataProvider in(data, size);
    sys::DirEntry entry;
    entry.attributes = in.ConsumeIntegral<std::uint32_t>();
    entry.size = in.ConsumeIntegral<std::uint64_t>();
    entry.times.creation = in.ConsumeIntegral<std::uint64_t>();
    entry.times.lastWrite = in.ConsumeIntegral<std::uint64_t>();
    const auto from = in.ConsumeBool() ? in.ConsumeIntegral<sys::FileTime>() : 0;
    const auto to = in.ConsumeBool() ? in.ConsumeIntegral<sys::FileTime>() : 0;
    std::vector<std::string> names;
    while (in.remaining_bytes() > 0 && names.size() < 4)
        names.push_back(in.ConsumeRandomLengthString(64));
    if (names.empty()) names.emplace_back();

    for (const auto& name : names) {
        entry.name = name;
        CheckItem(entry);
        CheckFolderName(name);
        CheckResolve(name);
        (void)sys::matchMask(name, names.front());
    }
    CheckFolders(names, from, to);
    return 0;
}
