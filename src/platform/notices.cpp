#include "platform/notices.h"

#include <libudev.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <system_error>

namespace kv::sys {

namespace fs = std::filesystem;

namespace {

constexpr const char* SysfsDevices = "/sys/bus/usb/devices";
// udev makes this when it runs; without it a monitor would be set up and never hear a thing.
constexpr const char* UdevControl = "/run/udev/control";

void watch(int epoll, int fd) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev);
}

// True when the descriptor had something to take: the count of an eventfd or timerfd.
bool drainCounter(int fd) {
    std::uint64_t count = 0;
    return fd >= 0 && ::read(fd, &count, sizeof count) == sizeof count && count > 0;
}

}  // namespace

struct DeviceNotices::Monitor {
    udev* context = nullptr;
    udev_monitor* monitor = nullptr;
    ~Monitor() {
        if (monitor) udev_monitor_unref(monitor);
        if (context) udev_unref(context);
    }
};

DeviceNotices::DeviceNotices() : DeviceNotices(Options{}) {}

DeviceNotices::DeviceNotices(const Options& options)
    : events_(::epoll_create1(EPOLL_CLOEXEC)),
      timer_(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)),
      wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    watch(events_.get(), timer_.get());
    watch(events_.get(), wake_.get());
    const auto tick = std::chrono::duration_cast<std::chrono::nanoseconds>(options.tick);
    itimerspec period{};
    period.it_interval.tv_sec = static_cast<time_t>(tick.count() / 1'000'000'000);
    period.it_interval.tv_nsec = static_cast<long>(tick.count() % 1'000'000'000);
    if (period.it_interval.tv_sec == 0 && period.it_interval.tv_nsec == 0) period.it_interval.tv_nsec = 1;
    period.it_value = period.it_interval;
    ::timerfd_settime(timer_.get(), 0, &period, nullptr);

    if (options.usbDevices.empty() && ::access(UdevControl, F_OK) == 0) {
        auto m = std::make_unique<Monitor>();
        m->context = udev_new();
        if (m->context) m->monitor = udev_monitor_new_from_netlink(m->context, "udev");
        if (m->monitor &&
            udev_monitor_filter_add_match_subsystem_devtype(m->monitor, "usb", "usb_device") >= 0 &&
            udev_monitor_enable_receiving(m->monitor) >= 0) {
            watch(events_.get(), udev_monitor_get_fd(m->monitor));
            monitor_ = std::move(m);
        }
    }
    if (!monitor_) {
        folder_ = options.usbDevices.empty() ? fs::path(SysfsDevices) : options.usbDevices;
        known_ = folderDevices();
    }
}

DeviceNotices::~DeviceNotices() = default;

std::vector<DeviceNotice> DeviceNotices::read() {
    std::vector<DeviceNotice> out;
    if (drainCounter(wake_.get())) {
        std::lock_guard guard(lock_);
        out.assign(injected_.begin(), injected_.end());
        injected_.clear();
    }
    if (monitor_) readMonitor(out);
    if (drainCounter(timer_.get())) {
        if (!monitor_) scanFolder(out);
        for (const auto& change : media_.poll()) {
            out.push_back({change.present ? DeviceNotice::Kind::MediumArrival
                                          : DeviceNotice::Kind::MediumRemoval,
                           change.letter,
                           {}});
        }
    }
    return out;
}

void DeviceNotices::inject(const DeviceNotice& notice) {
    {
        std::lock_guard guard(lock_);
        injected_.push_back(notice);
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wake_.get(), &one, sizeof one);
}

void DeviceNotices::readMonitor(std::vector<DeviceNotice>& out) {
    // The monitor's socket does not block: it returns null once the queue is empty.
    while (udev_device* device = udev_monitor_receive_device(monitor_->monitor)) {
        const char* action = udev_device_get_action(device);
        const char* name = udev_device_get_sysname(device);
        if (action && std::strcmp(action, "add") == 0)
            out.push_back({DeviceNotice::Kind::DeviceArrival, 0, name ? name : ""});
        udev_device_unref(device);
    }
}

// A device is an entry such as "1-1.2" or "usb1"; the entries with a colon are its interfaces.
std::set<std::string> DeviceNotices::folderDevices() const {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        auto name = it->path().filename().string();
        if (name.find(':') == std::string::npos) names.insert(std::move(name));
    }
    return names;
}

void DeviceNotices::scanFolder(std::vector<DeviceNotice>& out) {
    auto now = folderDevices();
    for (const auto& name : now) {
        if (!known_.count(name)) out.push_back({DeviceNotice::Kind::DeviceArrival, 0, name});
    }
    known_ = std::move(now);
}

}  // namespace kv::sys
