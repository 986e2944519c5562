// DiskLog.dat as it may be found beside the program: read by the list, each disk shown as
// the journal viewer shows it, sorted by every column both ways, and saved; what is read
// back must be the same disks.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/disklog.h"
#include "foundation/common.h"
#include "platform/clock.h"
#include "support.h"

namespace {

using namespace kv;

void Show(const TDiskLogEntry& d) {
    (void)d.LabelText();
    (void)decodeDateTime(d.FirstRecord);
    (void)decodeDateTime(d.LastRecord);
    if (d.FirstRecord != 0 && d.LastRecord != 0) (void)DurationText(d.LastRecord - d.FirstRecord);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto path = fuzz::Station() / "DiskLog.dat";
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    fuzz::WriteFile(path, bytes);
    const auto decoded = DecodeDiskList(bytes);
    fuzz::Check(decoded.size() <= MaxSavedDisks, "at most 1000 disks are read");
    {
        TDiskLogList list;
        fuzz::Check(list.Count() == decoded.size(), "the list reads what the file holds");
        for (std::size_t i = 0; i < list.Count(); ++i) Show(list[i]);
        for (int column = 0; column < 4; ++column) {
            for (bool descending : {false, true}) {
                DiskListSortColumn = column;
                DiskListSortDescending = descending;
                list.Sort();
                fuzz::Check(list.Count() == decoded.size(), "sorting keeps every disk");
            }
        }
        DiskListSortColumn = 0;
        DiskListSortDescending = false;
        if (list.Count() > 0) {
            // A label byte that Windows-1251 leaves undefined (0x98) cannot come from a volume
            // label, so only a label that survives the text conversion is looked for.
            TDateTime first = 0, last = 0;
            const auto& d = list[0];
            TDiskLogEntry same;
            same.SetLabel(d.LabelText());
            if (std::memcmp(same.Label, d.Label, sizeof same.Label) == 0)
                fuzz::Check(list.FindTimes(d.LabelText(), d.Serial, first, last),
                            "a disk of the list is found by its label and serial");
        }
        fuzz::Check(list.SaveList(), "the list saves");
    }
    const auto reread = DecodeDiskList(
        [&] {
            std::string out;
            if (FILE* f = std::fopen(path.c_str(), "rb")) {
                char buffer[4096];
                std::size_t n;
                while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
                std::fclose(f);
            }
            return out;
        }());
    fuzz::Check(reread.size() == decoded.size(), "a saved list reads back whole");
    for (std::size_t i = 0; i < reread.size(); ++i) {
        const bool found = std::any_of(decoded.begin(), decoded.end(), [&](const TDiskLogEntry& e) {
            return e.SameDisk(reread[i]);
        });
        fuzz::Check(found, "a saved disk is one that was read");
    }
    return 0;
}
