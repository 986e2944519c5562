// The boards' bus through libusb 1.0: a private context with one event thread, handles shared
// by a device and its transfers, and transfers whose completion writes an eventfd.
#include <libusb.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "platform/usb.h"

namespace kv::usb {
namespace {

using std::chrono::milliseconds;

// The context and the thread that runs its events. Every device and transfer holds it, so
// the thread is still there while any transfer can complete.
class Context {
public:
    explicit Context(libusb_context* ctx) : ctx_(ctx), events_([this] { run(); }) {}
    ~Context() {
        stop_.store(true);
        libusb_interrupt_event_handler(ctx_);
        events_.join();
        libusb_exit(ctx_);
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    libusb_context* get() const { return ctx_; }

private:
    void run() {
        while (!stop_.load()) {
            timeval tv{0, 200'000};  // stop_ is looked at least this often
            libusb_handle_events_timeout_completed(ctx_, &tv, nullptr);
        }
    }

    libusb_context* ctx_;
    std::atomic<bool> stop_{false};
    std::thread events_;
};

// An open, claimed handle; released and closed when the device and its transfers are gone.
class Handle {
public:
    Handle(std::shared_ptr<Context> ctx, libusb_device_handle* h, int iface, bool reattach)
        : ctx_(std::move(ctx)), h_(h), iface_(iface), reattach_(reattach) {}
    ~Handle() {
        libusb_release_interface(h_, iface_);
        if (reattach_) libusb_attach_kernel_driver(h_, iface_);
        libusb_close(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    libusb_device_handle* get() const { return h_; }

private:
    std::shared_ptr<Context> ctx_;  // the context outlives its handles
    libusb_device_handle* h_;
    int iface_;
    bool reattach_;
};

TransferResult::Kind kindOf(libusb_transfer_status status) {
    switch (status) {
    case LIBUSB_TRANSFER_COMPLETED: return TransferResult::Kind::Completed;
    case LIBUSB_TRANSFER_TIMED_OUT: return TransferResult::Kind::TimedOut;
    case LIBUSB_TRANSFER_CANCELLED: return TransferResult::Kind::Cancelled;
    case LIBUSB_TRANSFER_NO_DEVICE: return TransferResult::Kind::NoDevice;
    case LIBUSB_TRANSFER_ERROR:
    case LIBUSB_TRANSFER_STALL:
    case LIBUSB_TRANSFER_OVERFLOW: break;
    }
    return TransferResult::Kind::Failed;
}

class LibusbTransfer final : public Transfer {
public:
    LibusbTransfer(std::shared_ptr<Handle> handle, std::uint8_t endpoint)
        : handle_(std::move(handle)), endpoint_(endpoint),
          xfer_(libusb_alloc_transfer(0)), event_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    ~LibusbTransfer() override {
        // libusb may still write into the transfer until its callback ran: wait for that.
        std::unique_lock lock(mutex_);
        if (running_) {
            libusb_cancel_transfer(xfer_);
            finished_.wait(lock, [this] { return !running_; });
        }
        lock.unlock();
        if (xfer_) libusb_free_transfer(xfer_);
        if (event_ >= 0) ::close(event_);
    }

    bool submit(std::uint8_t* buffer, std::size_t length) override {
        if (!xfer_ || event_ < 0) return false;
        std::lock_guard lock(mutex_);
        if (running_) return false;
        if (result_) {  // finished and never reaped: forget it
            result_.reset();
            std::uint64_t count = 0;
            [[maybe_unused]] auto n = ::read(event_, &count, sizeof count);
        }
        libusb_fill_bulk_transfer(xfer_, handle_->get(), endpoint_, buffer,
                                  static_cast<int>(length), &LibusbTransfer::done, this, 0);
        if (libusb_submit_transfer(xfer_) != 0) return false;
        running_ = true;
        return true;
    }

    int eventDescriptor() const override { return event_; }

    std::optional<TransferResult> reap(milliseconds timeout) override {
        std::unique_lock lock(mutex_);
        if (!finished_.wait_for(lock, timeout, [this] { return result_.has_value(); }))
            return std::nullopt;
        std::uint64_t count = 0;
        [[maybe_unused]] auto n = ::read(event_, &count, sizeof count);
        auto r = *result_;
        result_.reset();
        return r;
    }

    void cancel() override {
        std::lock_guard lock(mutex_);
        if (running_) libusb_cancel_transfer(xfer_);
    }

    bool inFlight() const override {
        std::lock_guard lock(mutex_);
        return running_;
    }

private:
    // Runs on the event thread.
    static void LIBUSB_CALL done(libusb_transfer* xfer) {
        auto* self = static_cast<LibusbTransfer*>(xfer->user_data);
        std::lock_guard lock(self->mutex_);
        self->result_ = TransferResult{kindOf(xfer->status),
                                       static_cast<std::size_t>(std::max(xfer->actual_length, 0))};
        self->running_ = false;
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(self->event_, &one, sizeof one);
        self->finished_.notify_all();
    }

    std::shared_ptr<Handle> handle_;
    std::uint8_t endpoint_;
    libusb_transfer* xfer_;
    int event_;
    mutable std::mutex mutex_;
    std::condition_variable finished_;
    bool running_ = false;                 // submitted, callback not yet run
    std::optional<TransferResult> result_;  // finished, not yet reaped
};

class LibusbDevice final : public Device {
public:
    LibusbDevice(std::shared_ptr<Handle> handle, std::string where)
        : handle_(std::move(handle)), where_(std::move(where)) {}

    int bulkWrite(std::uint8_t endpoint, const void* data, std::size_t length,
                  milliseconds timeout) override {
        // libusb does not write through the pointer of an out transfer.
        return transfer(endpoint, const_cast<void*>(data), length, timeout);
    }
    int bulkRead(std::uint8_t endpoint, void* data, std::size_t length,
                 milliseconds timeout) override {
        return transfer(endpoint, data, length, timeout);
    }
    std::unique_ptr<Transfer> makeTransfer(std::uint8_t endpoint) override {
        return std::make_unique<LibusbTransfer>(handle_, endpoint);
    }
    std::string location() const override { return where_; }

private:
    int transfer(std::uint8_t endpoint, void* data, std::size_t length, milliseconds timeout) {
        int done = 0;
        const int rc = libusb_bulk_transfer(handle_->get(), endpoint,
                                            static_cast<unsigned char*>(data),
                                            static_cast<int>(length), &done,
                                            static_cast<unsigned>(timeout.count()));
        return rc == 0 ? done : -1;
    }

    std::shared_ptr<Handle> handle_;
    std::string where_;
};

std::string whereOf(libusb_device* dev) {
    return fmt::format("bus {} device {}", libusb_get_bus_number(dev),
                       libusb_get_device_address(dev));
}

// The device list, matching devices only, sorted so that the order does not depend on the
// order the kernel happened to report them in.
class Matching {
public:
    Matching(libusb_context* ctx, std::uint16_t vendor, std::uint16_t product) {
        const ssize_t n = libusb_get_device_list(ctx, &list_);
        for (ssize_t i = 0; i < n; ++i) {
            libusb_device_descriptor d{};
            if (libusb_get_device_descriptor(list_[i], &d) == 0 && d.idVendor == vendor &&
                d.idProduct == product)
                devices_.push_back(list_[i]);
        }
        std::stable_sort(devices_.begin(), devices_.end(), [](libusb_device* a, libusb_device* b) {
            const auto ka = std::pair(libusb_get_bus_number(a), libusb_get_device_address(a));
            const auto kb = std::pair(libusb_get_bus_number(b), libusb_get_device_address(b));
            return ka < kb;
        });
    }
    ~Matching() {
        if (list_) libusb_free_device_list(list_, 1);
    }
    Matching(const Matching&) = delete;
    Matching& operator=(const Matching&) = delete;

    const std::vector<libusb_device*>& devices() const { return devices_; }

private:
    libusb_device** list_ = nullptr;
    std::vector<libusb_device*> devices_;
};

class LibusbBus final : public Bus {
public:
    explicit LibusbBus(std::shared_ptr<Context> ctx) : ctx_(std::move(ctx)) {}

    int count(std::uint16_t vendor, std::uint16_t product) override {
        return static_cast<int>(Matching(ctx_->get(), vendor, product).devices().size());
    }

    std::vector<std::unique_ptr<Device>> open(std::uint16_t vendor, std::uint16_t product,
                                              std::size_t max,
                                              std::vector<std::string>* failures) override {
        std::vector<std::unique_ptr<Device>> out;
        const Matching matching(ctx_->get(), vendor, product);
        for (libusb_device* dev : matching.devices()) {
            if (out.size() >= max) break;
            std::string why;
            if (auto d = openOne(dev, why)) {
                out.push_back(std::move(d));
            } else if (failures) {
                failures->push_back(fmt::format("{}: {}", whereOf(dev), why));
            }
        }
        return out;
    }

private:
    std::unique_ptr<Device> openOne(libusb_device* dev, std::string& why) {
        libusb_config_descriptor* config = nullptr;
        int rc = libusb_get_config_descriptor(dev, 0, &config);
        if (rc != 0 || config->bNumInterfaces == 0 || config->interface[0].num_altsetting == 0) {
            if (config) libusb_free_config_descriptor(config);
            why = rc != 0 ? libusb_error_name(rc) : "no interface";
            return nullptr;
        }
        const int iface = config->interface[0].altsetting[0].bInterfaceNumber;
        libusb_free_config_descriptor(config);

        libusb_device_handle* h = nullptr;
        rc = libusb_open(dev, &h);
        if (rc != 0) {
            why = fmt::format("open: {}", libusb_error_name(rc));
            return nullptr;
        }
        bool detached = false;
        if (libusb_kernel_driver_active(h, iface) == 1) {
            detached = libusb_detach_kernel_driver(h, iface) == 0;
        }
        rc = libusb_claim_interface(h, iface);
        if (rc != 0) {
            if (detached) libusb_attach_kernel_driver(h, iface);
            libusb_close(h);
            why = fmt::format("claim interface {}: {}", iface, libusb_error_name(rc));
            return nullptr;
        }
        return std::make_unique<LibusbDevice>(std::make_shared<Handle>(ctx_, h, iface, detached),
                                              whereOf(dev));
    }

    std::shared_ptr<Context> ctx_;
};

}  // namespace

std::unique_ptr<Bus> openSystemBus() {
    libusb_context* ctx = nullptr;
    if (libusb_init(&ctx) != 0) return nullptr;
    return std::make_unique<LibusbBus>(std::make_shared<Context>(ctx));
}

}  // namespace kv::usb
