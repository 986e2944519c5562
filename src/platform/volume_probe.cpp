// Where a device is mounted, and what its file system says about itself.
#include <blkid/blkid.h>
#include <libudev.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/errors.h"
#include "platform/volume_detail.h"

namespace kv::sys::volume {

namespace fs = std::filesystem;

namespace {

// mountinfo writes blank, tab, line feed and backslash as \ooo.
std::string unescape(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const auto digits = field.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

struct ProbeDeleter {
    void operator()(blkid_probe p) const { blkid_free_probe(p); }
};
using Probe = std::unique_ptr<std::remove_pointer_t<blkid_probe>, ProbeDeleter>;

std::string probeValue(blkid_probe p, const char* name) {
    const char* value = nullptr;
    std::size_t size = 0;
    if (blkid_probe_lookup_value(p, name, &value, &size) != 0 || !value) return {};
    return std::string(value, size > 0 && value[size - 1] == '\0' ? size - 1 : size);
}

// Without read access to the device (a station not run as root) udev's record of the last
// probe is the next best source.
bool probeThroughUdev(const std::string& device, VolumeInfo& info) {
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return fail(AccessDenied);
    udev* context = udev_new();
    if (!context) return fail(AccessDenied);
    udev_device* dev = udev_device_new_from_devnum(context, 'b', st.st_rdev);
    bool found = false;
    if (dev) {
        const char* type = udev_device_get_property_value(dev, "ID_FS_TYPE");
        const char* uuid = udev_device_get_property_value(dev, "ID_FS_UUID");
        const char* label = udev_device_get_property_value(dev, "ID_FS_LABEL");
        if (type && *type) {
            info.fileSystem = type;
            info.serial = uuid ? serialFromId(uuid) : 0;
            info.label = label ? label : "";
            found = true;
        }
        udev_device_unref(dev);
    }
    udev_unref(context);
    return found || fail(AccessDenied);
}

}  // namespace

std::vector<MountEntry> readMounts() {
    std::vector<MountEntry> mounts;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        // id parent major:minor root mount-point options [optional...] - type source super
        std::istringstream fields(line);
        std::string id, parent, numbers, root, point, options, word;
        if (!(fields >> id >> parent >> numbers >> root >> point >> options)) continue;
        while (fields >> word && word != "-") {
        }
        MountEntry entry;
        if (!(fields >> entry.fsType >> entry.source)) continue;
        unsigned major = 0, minor = 0;
        if (std::sscanf(numbers.c_str(), "%u:%u", &major, &minor) != 2) continue;
        entry.devno = makedev(major, minor);
        entry.mountPoint = unescape(point);
        entry.source = unescape(entry.source);
        mounts.push_back(std::move(entry));
    }
    return mounts;
}

std::optional<MountEntry> mountAt(const fs::path& folder) {
    std::error_code ec;
    const auto canonical = fs::weakly_canonical(folder, ec);
    if (ec) return std::nullopt;
    std::string wanted = canonical.string();
    while (wanted.size() > 1 && wanted.back() == '/') wanted.pop_back();
    std::optional<MountEntry> top;
    // Later lines are mounted over earlier ones on the same point.
    for (auto& entry : readMounts()) {
        if (entry.mountPoint == wanted) top = std::move(entry);
    }
    return top;
}

std::uint32_t serialFromId(const std::string& id) {
    std::string digits;
    for (const char ch : id) {
        if (std::isxdigit(static_cast<unsigned char>(ch))) digits += ch;
    }
    if (digits.size() > 8) digits.erase(0, digits.size() - 8);
    return digits.empty() ? 0 : static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
}

bool probe(const std::string& device, VolumeInfo& info) {
    info = {};
    errno = 0;
    Probe p(blkid_new_probe_from_filename(device.c_str()));
    if (!p) {
        const int err = errno;
        if (err == EACCES || err == EPERM) return probeThroughUdev(device, info);
        if (err == ENOENT) return fail(DeviceNotConnected);
        return fail(err == 0 ? ReadFault : fromErrno(err));
    }
    blkid_probe_enable_superblocks(p.get(), 1);
    blkid_probe_set_superblocks_flags(p.get(),
                                      BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE);
    const int rc = blkid_do_safeprobe(p.get());
    if (rc != 0) return fail(rc == 1 ? NotReady : ReadFault);  // 1: no file system found
    info.fileSystem = probeValue(p.get(), "TYPE");
    info.label = probeValue(p.get(), "LABEL");
    info.serial = serialFromId(probeValue(p.get(), "UUID"));
    return true;
}

}  // namespace kv::sys::volume
