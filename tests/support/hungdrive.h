#pragma once
// A removable drive that stops answering: an exFAT image of the test's own, mounted through
// the FUSE driver run in the foreground as the test's child, so that stopping it (SIGSTOP)
// makes every call on the mount block until it is continued. Needs root and /dev/fuse.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace kv::test {

class HungDrive {
public:
    /// Makes and mounts the image at mountPoint; false, with the reason in why, when this
    /// machine cannot (a test then skips).
    bool Mount(const std::filesystem::path& image, const std::filesystem::path& mountPoint,
               std::string& why);
    /// The drive hangs: the driver is stopped. It goes on by itself after at most `limit`, so
    /// that a test whose code waits on the drive fails instead of hanging.
    void Stop(std::chrono::seconds limit = std::chrono::seconds(60));
    /// The drive answers again.
    void Resume();
    bool Stopped() {
        std::lock_guard guard(lock_);
        return stopped_;
    }
    /// Continues the driver, unmounts and frees the loop device.
    ~HungDrive();

    /// The image is still mounted where Mount put it (a failing test tells apart a drive that
    /// answered from one that was taken away under it).
    bool Mounted() const;

private:
    std::filesystem::path mount_;
    std::string loop_;
    pid_t driver_ = 0;
    bool stopped_ = false;
    std::mutex lock_;
    std::condition_variable resumed_;
    std::thread limit_;
};

}  // namespace kv::test
