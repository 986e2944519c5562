// A removable drive with a block device: the medium is present while the drive's path is a
// mount point of that device.
#include <blkid/blkid.h>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <initializer_list>
#include <filesystem>
#include <thread>

#include "platform/errors.h"
#include "platform/fs_fd.h"
#include "platform/volume_detail.h"

namespace kv::sys::volume::device {

namespace fs = std::filesystem;

namespace {

bool failCode(int err) {
    if (err == ENOENT || err == ENXIO || err == ENODEV) return fail(DeviceNotConnected);
    return fail(fromErrno(err));
}

// A device that does not know a request answers one of these; it then lacks the function.
bool unknownRequest(int err) {
    return err == ENOTTY || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP;
}

bool mounted(const DriveConfig& drive) {
    const auto top = mountAt(drive.path);
    if (!top) return false;
    struct stat st {};
    if (::stat(drive.device.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && top->devno == st.st_rdev)
        return true;
    // A mount through FUSE without a block device of its own names the device as its source.
    std::error_code ec1, ec2;
    const auto source = fs::weakly_canonical(top->source, ec1);
    const auto device = fs::weakly_canonical(drive.device, ec2);
    return !ec1 && !ec2 && source == device;
}

// Door locks and ejection belong to the whole disk, not to a partition of it.
std::string wholeDisk(const std::string& device) {
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return device;
    char name[128] = {};
    dev_t disk = 0;
    if (blkid_devno_to_wholedisk(st.st_rdev, name, sizeof name, &disk) != 0 || disk == st.st_rdev)
        return device;
    return std::string("/dev/") + name;
}

UniqueFd openDisk(const DriveConfig& drive) {
    UniqueFd fd(::open(wholeDisk(drive.device).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) failCode(errno);
    return fd;
}

enum class Scsi { Done, NoSuchFunction, NotScsi, Failed };

// One SCSI command without data. A device that answers "illegal request" lacks the function.
Scsi scsiCommand(int fd, std::initializer_list<unsigned char> command) {
    unsigned char cdb[16] = {};
    std::size_t length = 0;
    for (const auto byte : command) cdb[length++] = byte;
    unsigned char sense[32] = {};
    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.cmd_len = static_cast<unsigned char>(length);
    io.cmdp = cdb;
    io.dxfer_direction = SG_DXFER_NONE;
    io.sbp = sense;
    io.mx_sb_len = sizeof sense;
    io.timeout = 20000;  // ms; a drive spinning down can take a while
    if (::ioctl(fd, SG_IO, &io) != 0) {
        if (unknownRequest(errno)) return Scsi::NotScsi;
        failCode(errno);
        return Scsi::Failed;
    }
    if ((io.info & SG_INFO_OK_MASK) == SG_INFO_OK) return Scsi::Done;
    const unsigned key = io.sb_len_wr == 0           ? 0
                         : (sense[0] & 0x7F) >= 0x72 ? sense[1] & 0x0F
                                                     : sense[2] & 0x0F;
    if (key == 0x05) return Scsi::NoSuchFunction;
    setLastError(key == 0x02 ? NotReady : IoDevice);
    return Scsi::Failed;
}

bool lockDisk(int fd, bool prevent) {
    // CD and DVD drives have a door lock of their own.
    if (::ioctl(fd, CDROM_LOCKDOOR, prevent ? 1 : 0) == 0) return true;
    if (!unknownRequest(errno)) return failCode(errno);
    // Other SCSI devices (USB disks and card readers among them): PREVENT ALLOW MEDIUM
    // REMOVAL. A device that refuses it, and anything not SCSI (loop, NVMe, MMC, virtual
    // disks), has no lock: nothing to do.
    const unsigned char preventByte = prevent ? 1 : 0;
    return scsiCommand(fd, {0x1E, 0, 0, 0, preventByte, 0}) != Scsi::Failed;
}

// True while any process still holds the block device open. A FUSE file system's driver
// keeps it open a moment after the unmount and writes its last state back before it ends;
// formatting before that would let the old state overwrite the new file system.
bool deviceHeld(dev_t device) {
    std::error_code ec;
    for (const auto& proc : std::filesystem::directory_iterator("/proc", ec)) {
        const auto name = proc.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code fdError;
        for (const auto& fd : std::filesystem::directory_iterator(proc.path() / "fd", fdError)) {
            struct stat st {};
            if (::stat(fd.path().c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == device)
                return true;
        }
    }
    return false;
}

void waitUntilReleased(const DriveConfig& drive) {
    struct stat st {};
    if (::stat(drive.device.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return;
    for (int step = 0; step < 100 && deviceHeld(st.st_rdev); ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool syncAndUnmount(const DriveConfig& drive) {
    {
        UniqueFd root(::open(drive.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (root) ::syncfs(root.get());
    }
    // Never a lazy unmount: files still open there would lose what they have not written.
    if (::umount2(drive.path.c_str(), UMOUNT_NOFOLLOW) != 0) return failErrno();
    return true;
}

// The formatting program for a file system type; FAT stays FAT, everything else gets exFAT.
struct Formatter {
    const char* program;
    const char* labelOption;
    LabelRules rules;
};
Formatter formatterFor(const DriveConfig& drive) {
    VolumeInfo info;
    if (probe(drive.device, info) && info.fileSystem == "vfat")
        return {"mkfs.vfat", "-n", LabelRules::Fat};
    return {"mkfs.exfat", "-L", LabelRules::Exfat};
}

// Mounting programs for file systems that the kernel may lack and FUSE provides.
const char* fuseMounter(const std::string& type) {
    return type == "exfat" ? "mount.exfat-fuse" : nullptr;
}

bool mountDevice(const DriveConfig& drive) {
    VolumeInfo info;
    if (!probe(drive.device, info)) return false;
    if (info.fileSystem.empty()) return fail(NotReady);
    if (::mkdir(drive.path.c_str(), 0755) != 0 && errno != EEXIST) return failErrno();
    const char* options = info.fileSystem == "vfat" ? "utf8" : nullptr;
    if (::mount(drive.device.c_str(), drive.path.c_str(), info.fileSystem.c_str(),
                MS_NOSUID | MS_NODEV, options) != 0) {
        const int err = errno;
        const char* mounter = fuseMounter(info.fileSystem);
        if (err != ENODEV || !mounter) return failCode(err);
        const int status =
            run({mounter, "-o", "nosuid,nodev", "--", drive.device, drive.path.string()});
        if (status < 0) return false;
        if (status != 0) return fail(NotReady);
    }
    return mounted(drive) || fail(NotReady);
}

}  // namespace

bool present(const DriveConfig& drive) {
    return mounted(drive) || fail(NotReady);
}

bool read(const DriveConfig& drive, VolumeInfo& info) {
    return present(drive) && probe(drive.device, info);
}

bool flush(const DriveConfig& drive) {
    if (!present(drive)) return false;
    UniqueFd root(::open(drive.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root || ::syncfs(root.get()) != 0) return failErrno();
    return true;
}

bool lock(const DriveConfig& drive, bool prevent) {
    const auto fd = openDisk(drive);
    return fd && lockDisk(fd.get(), prevent);
}

bool eject(const DriveConfig& drive) {
    if (mounted(drive) && !syncAndUnmount(drive)) return false;
    waitUntilReleased(drive);  // the medium leaves only once its driver let go of it
    const auto fd = openDisk(drive);
    if (!fd || !lockDisk(fd.get(), false)) return false;
    // START STOP UNIT with LoEj: CD drives, USB disks and card readers. A device without an
    // ejection mechanism (a loop device, a fixed USB stick) is done once it is unmounted.
    switch (scsiCommand(fd.get(), {0x1B, 0, 0, 0, 0x02, 0})) {
        case Scsi::Done:
        case Scsi::NoSuchFunction:
            return true;
        case Scsi::Failed:
            return false;
        case Scsi::NotScsi:
            break;
    }
    if (::ioctl(fd.get(), CDROMEJECT, 0) == 0 || unknownRequest(errno)) return true;
    return failCode(errno);
}

bool load(const DriveConfig& drive) {
    if (mounted(drive)) return true;
    {
        const auto fd = openDisk(drive);
        if (!fd) return false;
        // Only a drive with a tray closes one; for any other device this does nothing.
        ::ioctl(fd.get(), CDROMCLOSETRAY, 0);
    }
    return mountDevice(drive);
}

bool canFormat(const DriveConfig& drive) {
    struct stat st {};
    if (::stat(drive.device.c_str(), &st) != 0) return failCode(errno);
    if (!S_ISBLK(st.st_mode)) return fail(NotSupported);
    return !findProgram(formatterFor(drive).program).empty() || fail(NotSupported);
}

LabelRules labelRules(const DriveConfig& drive) {
    return formatterFor(drive).rules;
}

bool setLabel(const DriveConfig& drive, const std::string& label) {
    if (!present(drive)) return false;
    const auto formatter = formatterFor(drive);
    if (!validVolumeLabel(label, formatter.rules)) return fail(InvalidName);
    // The label is one argument and never an option: after "--" for fatlabel, glued to its
    // option for tune.exfat, which knows no "--".
    std::vector<std::string> argv;
    if (formatter.rules == LabelRules::Fat) {
        argv = label.empty() ? std::vector<std::string>{"fatlabel", "-r", "--", drive.device}
                             : std::vector<std::string>{"fatlabel", "--", drive.device, label};
    } else {
        argv = {"tune.exfat", "--set-label=" + label, drive.device};
    }
    if (findProgram(argv[0]).empty()) return fail(NotSupported);
    // Labelled while unmounted, so that no cached copy of the volume writes the old one back.
    if (!syncAndUnmount(drive)) return false;
    waitUntilReleased(drive);
    int status = -1;
    for (int attempt = 0; attempt < 10; ++attempt) {
        status = run(argv);
        if (status <= 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const std::uint32_t saved = status < 0 ? lastError() : 0;
    VolumeInfo info;
    const bool labelled = status == 0 && probe(drive.device, info) && info.label == label;
    if (!mountDevice(drive)) return false;
    if (status < 0) return fail(saved);
    return labelled || fail(WriteFault);
}

bool format(const DriveConfig& drive, const std::string& label) {
    const auto formatter = formatterFor(drive);
    if (!validVolumeLabel(label, formatter.rules)) return fail(InvalidName);
    if (!canFormat(drive)) return false;
    if (mounted(drive) && !syncAndUnmount(drive)) return false;
    waitUntilReleased(drive);

    std::vector<std::string> argv{formatter.program};
    if (!label.empty()) argv.insert(argv.end(), {formatter.labelOption, label});
    argv.insert(argv.end(), {"--", drive.device});
    // A FUSE driver may hold the device for a moment after its unmount.
    int status = -1;
    for (int attempt = 0; attempt < 10; ++attempt) {
        status = run(argv);
        if (status <= 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (status < 0) return false;
    if (status != 0) return fail(WriteFault);

    VolumeInfo info;
    const bool labelled = probe(drive.device, info) && info.label == label;
    if (!mountDevice(drive)) return false;
    return labelled || fail(InvalidName);
}

}  // namespace kv::sys::volume::device
