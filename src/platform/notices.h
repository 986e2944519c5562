#pragma once
// Device notices without root: a USB device arriving, and media arriving in and leaving the
// removable drives of machine.toml. They queue behind one descriptor, which becomes readable
// when there is something to read; a socket notifier of the main loop (or a timer) then calls
// read().
//
// USB arrivals come from udev's monitor when udev runs, otherwise from a look at the devices
// folder of sysfs at every tick. Media are polled at every tick (volume.h's MediumWatch).
// Simulated boards are no USB devices: whoever simulates one injects its notices.
#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/fs_fd.h"
#include "platform/volume.h"

namespace kv::sys {

struct DeviceNotice {
    enum class Kind {
        DeviceArrival,  // a USB device was plugged in
        MediumArrival,  // a medium came into a removable drive
        MediumRemoval,  // the medium of a removable drive left
    };
    Kind kind = Kind::DeviceArrival;
    char letter = 0;     // the drive of a medium notice
    std::string device;  // the device's sysfs name ("1-1.2") of an arrival, when known

    friend bool operator==(const DeviceNotice&, const DeviceNotice&) = default;
};

class DeviceNotices {
public:
    struct Options {
        std::chrono::milliseconds tick{1000};
        /// Devices folder to look at in place of udev; empty: udev when it runs, else sysfs.
        std::filesystem::path usbDevices;
    };

    DeviceNotices();
    explicit DeviceNotices(const Options& options);
    ~DeviceNotices();
    DeviceNotices(const DeviceNotices&) = delete;
    DeviceNotices& operator=(const DeviceNotices&) = delete;

    /// Readable while notices wait or a tick is due. Never blocks anyone.
    int descriptor() const { return events_.get(); }
    /// Every notice that has come, oldest first; does not block.
    std::vector<DeviceNotice> read();
    /// Queues a notice as if the system had sent it; any thread may call it.
    void inject(const DeviceNotice& notice);

    /// True when the USB arrivals come from udev.
    bool usesUdev() const { return monitor_ != nullptr; }

private:
    struct Monitor;
    void readMonitor(std::vector<DeviceNotice>& out);
    void scanFolder(std::vector<DeviceNotice>& out);
    std::set<std::string> folderDevices() const;

    UniqueFd events_;  // epoll over the three below
    UniqueFd timer_;
    UniqueFd wake_;  // eventfd: injected notices wait
    std::unique_ptr<Monitor> monitor_;
    std::filesystem::path folder_;
    std::set<std::string> known_;
    MediumWatch media_;
    std::mutex lock_;
    std::deque<DeviceNotice> injected_;  // under lock_
};

}  // namespace kv::sys
