#include "hungdrive.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "run.h"

extern char** environ;

namespace kv::test {

namespace fs = std::filesystem;

namespace {

bool IsMountPoint(const fs::path& point) {
    std::ifstream in("/proc/self/mountinfo");
    std::string id, parent, numbers, root, where;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        if (fields >> id >> parent >> numbers >> root >> where && where == point.string()) return true;
    }
    return false;
}

}  // namespace

bool HungDrive::Mount(const fs::path& image, const fs::path& mountPoint, std::string& why) {
    if (::geteuid() != 0) return why = "mounting an exFAT image needs root", false;
    if (::access("/dev/fuse", F_OK) != 0) return why = "no /dev/fuse", false;
    fs::create_directories(mountPoint);
    if (!RunTool({"truncate", "-s", "64M", image.string()}) || !RunTool({"mkfs.exfat", image.string()}))
        return why = "cannot make an exFAT image (truncate, mkfs.exfat)", false;
    // As root the FUSE driver wants a block device: the image gets a loop device.
    const auto loop = RunTool({"losetup", "--find", "--show", image.string()}, true);
    if (!loop || loop->empty()) return why = "no loop device for the image", false;
    loop_ = *loop;
    // -d keeps the driver in the foreground, so that its process is ours to stop.
    std::vector<std::string> args{"mount.exfat-fuse", "-d", loop_, mountPoint.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // A session of its own: a signal to the test's process group (a test runner ending its
    // jobs) would end the driver, which then unmounts the image under the test.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    const int rc = ::posix_spawnp(&driver_, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        driver_ = 0;
        return why = "mount.exfat-fuse is not installed", false;
    }
    mount_ = fs::weakly_canonical(mountPoint);
    for (int i = 0; i < 200 && !IsMountPoint(mount_); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (!IsMountPoint(mount_)) return why = "mount.exfat-fuse did not mount the image", false;
    return true;
}

bool HungDrive::Mounted() const {
    return !mount_.empty() && IsMountPoint(mount_);
}

void HungDrive::Stop(std::chrono::seconds limit) {
    if (driver_ <= 0 || ::kill(driver_, SIGSTOP) != 0) return;
    std::lock_guard guard(lock_);
    stopped_ = true;
    limit_ = std::thread([this, limit] {
        std::unique_lock wait(lock_);
        if (!resumed_.wait_for(wait, limit, [this] { return !stopped_; })) ::kill(driver_, SIGCONT);
    });
}

void HungDrive::Resume() {
    if (driver_ > 0) ::kill(driver_, SIGCONT);
    {
        std::lock_guard guard(lock_);
        stopped_ = false;
        resumed_.notify_all();
    }
    if (limit_.joinable()) limit_.join();
}

HungDrive::~HungDrive() {
    Resume();
    if (driver_ > 0) {
        if (!RunTool({"fusermount", "-u", mount_.string()})) RunTool({"umount", "-l", mount_.string()});
        int status = 0;
        for (int i = 0; i < 200 && ::waitpid(driver_, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        if (::waitpid(driver_, &status, WNOHANG) == 0) {
            ::kill(driver_, SIGKILL);
            ::waitpid(driver_, &status, 0);
        }
    }
    // Once the driver has ended nothing holds the loop device; a device still busy is let go
    // by the kernel when its last user closes it.
    if (!loop_.empty()) RunTool({"losetup", "--detach", loop_});
}

}  // namespace kv::test
