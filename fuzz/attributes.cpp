// Stored attributes as another computer or an older program may have left them: the
// user.DOSATTRIB value of a file, or the hidden attribute file of a folder on a volume
// without extended attributes. Either is read through the layer's own calls and the search,
// and the record facts are taken from it as the record list and the reader take them.
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "foundation/fileitem.h"
#include "foundation/names.h"
#include "foundation/record.h"
#include "platform/attrstore.h"
#include "platform/dosattrib.h"
#include "platform/filesystem.h"
#include "support.h"

namespace {

using namespace kv;
namespace fs = std::filesystem;
namespace attrstore = sys::attrstore;

constexpr const char* RecordName = "0315_140509.0103";

void ReadBack(const std::string& folder) {
    const std::string path = folder + "\\" + RecordName;
    (void)sys::getAttributes(path);
    sys::FileTimes times;
    (void)sys::getFileTimes(path, times);
    TFileInfo info;
    (void)ReadAttributes(info, path);
    info.FileName = path;
    (void)CheckFileTimes(info);
    std::vector<sys::DirEntry> entries;
    (void)sys::findFiles(folder + "\\*", entries);
    for (const auto& e : entries) {
        fuzz::Check(!attrstore::isPrivateName(e.name), "a search never shows the attribute file");
        TFileItem item;
        if (MakeFileItem(item, e)) (void)GetItemDuration(item);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const fs::path folder = fuzz::DriveC() / "2004.03.15  14.05";
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directory(folder);
    fuzz::WriteFile(folder / RecordName, std::string(600, '\x7f'));
    const bool store = data[0] & 1;
    ++data, --size;

    if (store) {
        fuzz::WriteFile(folder / attrstore::FileName, data, size);
        // A volume without extended attributes reads nothing but the store.
        const auto table = [&] {
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
            auto t = attrstore::load(fd);
            ::close(fd);
            return t;
        }();
        for (const auto& [name, entry] : table) (void)attrstore::lookup(folder, name);
    } else {
        (void)sys::decodeDosAttrib(data, size);
        if (::setxattr((folder / RecordName).c_str(), sys::DosAttribName, data, size, 0) != 0)
            return 0;
    }
    ReadBack("c:\\2004.03.15  14.05");
    return 0;
}
