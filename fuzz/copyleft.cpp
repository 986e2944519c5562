// CopyLeft.dat as a crash, a full disk or another program may have left it: restored by the
// queue file itself, each operation taken back must stay on its drives, and a restart after
// one operation done and one queued must give back just as many.
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/threadcopy.h"
#include "platform/station.h"
#include "support.h"

namespace {

using namespace kv;
namespace fs = std::filesystem;

using Operations = std::vector<std::unique_ptr<TCopyOperation>>;

Operations Restore(const std::string& path, std::int64_t& records) {
    TCopyQueueFile file(path, {}, [] {});
    Operations restored;
    (void)file.Restore(restored, records);
    return restored;
}

void CheckStaysOnDrive(const std::string& path) {
    fuzz::Check(sys::isStationPath(path), "a restored path is a station path");
    const auto host = sys::resolvePath(path);
    fuzz::Check(host.has_value(), "a restored path resolves");
    const std::string root = fuzz::DriveC().string() + "/";
    fuzz::Check(host->string().rfind(root, 0) == 0 || host->string() == fuzz::DriveC().string(),
                "a restored path stays on its drive");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = (fuzz::Station() / "CopyLeft.dat").string();
    fuzz::WriteFile(path, data, size);

    std::int64_t records = 0;
    Operations restored;
    {
        TCopyQueueFile file(path, {}, [] {});
        fuzz::Check(file.Restore(restored, records), "the restore makes a new file");
        if (size % CopyRecordSize == 0)
            fuzz::Check(records == static_cast<std::int64_t>(size / CopyRecordSize),
                        "every record of a whole file is read");
        for (const auto& op : restored) {
            CheckStaysOnDrive(op->SourcePath());
            CheckStaysOnDrive(op->DestinationPath());
            (void)op->Text();
        }
        // One done, one new: the file must still account for everything queued.
        if (!restored.empty()) file.ReleaseOperation(restored.front().get());
        const TCopyOperation added("c:\\2004.03.15  14.05\\0315_140509.0103",
                                   "c:\\Undeletable\\0315_140509.0103");
        file.SaveOperation(&added);
        file.Flush();
    }
    std::int64_t again = 0;
    const Operations after = Restore(path, again);
    fuzz::Check(after.size() == restored.size() + (restored.empty() ? 1 : 0),
                "a restart gives back every operation still owed");
    return 0;
}
