// The libusb bus against boards emulated at the usbfs level: the real library enumerates,
// opens, claims and moves bulk transfers, and the test answers its ioctls the way a board
// would. The emulation needs the interposer loaded before the program starts, so the test
// starts itself again under the wrapper when it is not.
#include <gtest/gtest.h>
#include <linux/usbdevice_fs.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <umockdev.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/usb.h"

extern char** environ;

namespace kv::usb {
namespace {

using namespace std::chrono_literals;

// usbfs capability: a bulk transfer of any length goes in one URB.
constexpr std::uint32_t CapNoPacketSizeLimit = 0x04;

// Set for the program started under the wrapper; it never starts another.
constexpr const char* EmulationMark = "KV_USBFS_EMULATION";

bool emulated() {
    return std::getenv(EmulationMark) != nullptr;
}

// The first data packet has this odd length; later ones are whole.
constexpr int OddPacket = 1001;
constexpr int DataPacket = 2048;

std::uint8_t dataByte(int board, int packet, int i) {
    return static_cast<std::uint8_t>(board * 61 + packet * 7 + i);
}

// One board behind one device node: answers the number request and pings on the status
// endpoint and sends numbered data packets on the data endpoint. Runs on the testbed's
// worker thread; the test reads what it saw under the lock.
class EmulatedBoard {
public:
    explicit EmulatedBoard(int number) : number_(number) {}
    ~EmulatedBoard() {
        for (auto& u : urbs_) g_object_unref(u.data);
    }

    static gboolean handle(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        return static_cast<EmulatedBoard*>(self)->ioctl(client);
    }

    std::vector<std::vector<std::uint8_t>> commands() {
        std::lock_guard lock(mutex_);
        return commands_;
    }
    int discarded() {
        std::lock_guard lock(mutex_);
        return discarded_;
    }

private:
    struct Urb {
        UMockdevIoctlData* data;  // the URB, its buffer resolved into it
        usbdevfs_urb* urb;
        bool done = false;
    };

    gboolean ioctl(UMockdevIoctlClient* client) {
        std::lock_guard lock(mutex_);
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        const gulong request = umockdev_ioctl_client_get_request(client);
        GError* error = nullptr;
        switch (request) {
        case USBDEVFS_GET_CAPABILITIES: {
            UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, 4, &error);
            if (!caps) break;
            const std::uint32_t value = CapNoPacketSizeLimit;
            std::memcpy(caps->data, &value, sizeof value);
            g_object_unref(caps);
            umockdev_ioctl_client_complete(client, 0, 0);
            return TRUE;
        }
        case USBDEVFS_GETDRIVER:
            umockdev_ioctl_client_complete(client, -1, ENODATA);  // no kernel driver bound
            return TRUE;
        case USBDEVFS_CLAIMINTERFACE:
        case USBDEVFS_RELEASEINTERFACE:
            umockdev_ioctl_client_complete(client, 0, 0);
            return TRUE;
        case USBDEVFS_SUBMITURB: submit(client, arg); return TRUE;
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY: reap(client, arg); return TRUE;
        case USBDEVFS_DISCARDURB: discard(client, arg); return TRUE;
        default: break;
        }
        if (error) g_error_free(error);
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
        return TRUE;
    }

    void submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
        GError* error = nullptr;
        UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), &error);
        auto* urb = d ? reinterpret_cast<usbdevfs_urb*>(d->data) : nullptr;
        UMockdevIoctlData* buffer =
            urb ? umockdev_ioctl_data_resolve(d, offsetof(usbdevfs_urb, buffer),
                                              static_cast<gsize>(urb->buffer_length), &error)
                : nullptr;
        if (!buffer || urb->type != USBDEVFS_URB_TYPE_BULK) {
            if (error) g_error_free(error);
            if (d) g_object_unref(d);
            umockdev_ioctl_client_complete(client, -1, EINVAL);
            return;
        }
        g_object_unref(buffer);  // d keeps it
        Urb u{d, urb};
        if (!(urb->endpoint & 0x80)) {
            // Out: the board takes the bytes at once.
            const auto* bytes = static_cast<const std::uint8_t*>(urb->buffer);
            std::vector<std::uint8_t> packet(bytes, bytes + urb->buffer_length);
            if (urb->endpoint == EpCommand) command(packet);
            finish(u, urb->buffer_length, 0);
        }
        urbs_.push_back(u);
        umockdev_ioctl_client_complete(client, 0, 0);
    }

    void command(const std::vector<std::uint8_t>& packet) {
        commands_.push_back(packet);
        if (packet.size() != 2) return;
        if (packet[0] == 0x10) status_.push_back({0x10, static_cast<std::uint8_t>(number_)});
        if (packet[0] == 0xA4) status_.push_back({0xA4, 0});
    }

    static void finish(Urb& u, int length, int status) {
        u.urb->actual_length = length;
        u.urb->status = status;
        u.done = true;
    }

    // An in URB completes when the board has something for its endpoint.
    void serve(Urb& u) {
        if (u.done) return;
        auto* out = static_cast<std::uint8_t*>(u.urb->buffer);
        if (u.urb->endpoint == EpStatus && !status_.empty()) {
            const auto& p = status_.front();
            const int n = std::min(static_cast<int>(p.size()), u.urb->buffer_length);
            std::memcpy(out, p.data(), static_cast<std::size_t>(n));
            status_.pop_front();
            finish(u, n, 0);
        } else if (u.urb->endpoint == EpData) {
            const int n = std::min(packets_ == 0 ? OddPacket : DataPacket, u.urb->buffer_length);
            for (int i = 0; i < n; ++i) out[i] = dataByte(number_, packets_, i);
            ++packets_;
            finish(u, n, 0);
        }
    }

    void reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
        for (auto it = urbs_.begin(); it != urbs_.end(); ++it) {
            serve(*it);
            if (!it->done) continue;
            GError* error = nullptr;
            UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), &error);
            if (!slot) {
                g_error_free(error);
                break;
            }
            umockdev_ioctl_data_set_ptr(slot, 0, it->data);
            g_object_unref(slot);
            g_object_unref(it->data);
            urbs_.erase(it);
            umockdev_ioctl_client_complete(client, 0, 0);
            return;
        }
        umockdev_ioctl_client_complete(client, -1, EAGAIN);
    }

    void discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
        gulong address = 0;
        std::memcpy(&address, arg->data, sizeof address);
        for (auto& u : urbs_) {
            if (u.data->client_addr == address && !u.done) {
                finish(u, 0, -ENOENT);
                ++discarded_;
                umockdev_ioctl_client_complete(client, 0, 0);
                return;
            }
        }
        umockdev_ioctl_client_complete(client, -1, EINVAL);
    }

    std::mutex mutex_;
    const int number_;
    std::deque<Urb> urbs_;
    std::deque<std::vector<std::uint8_t>> status_;
    std::vector<std::vector<std::uint8_t>> commands_;
    int packets_ = 0;
    int discarded_ = 0;
};

// The descriptors sysfs shows for a board: device, then its one configuration with one
// interface and the four bulk endpoints.
std::vector<std::uint8_t> boardDescriptors(std::uint16_t product) {
    std::vector<std::uint8_t> d = {18,   1, 0x00, 0x02, 0xFF, 0, 0, 64, 0x25, 0x09,
                                   static_cast<std::uint8_t>(product & 0xFF),
                                   static_cast<std::uint8_t>(product >> 8), 0x00, 0x01, 0, 0, 0,
                                   1};
    const std::vector<std::uint8_t> config = {9, 2, 46, 0, 1, 1, 0, 0x80, 50,
                                              9, 4, 0,  0, 4, 0xFF, 0, 0, 0};
    d.insert(d.end(), config.begin(), config.end());
    for (std::uint8_t ep : {EpPlayback, EpCommand, EpData, EpStatus}) {
        const std::vector<std::uint8_t> e = {7, 5, ep, 2, 0x00, 0x02, 0};
        d.insert(d.end(), e.begin(), e.end());
    }
    return d;
}

struct Emulated {
    int bus, address, number;
};

class UsbLibusbTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (emulated()) testbed_ = umockdev_testbed_new();
    }
    void TearDown() override {
        for (auto& [id, handler] : handlers_) {
            g_signal_handler_disconnect(handler, id);
            g_object_unref(handler);
        }
        if (testbed_) g_object_unref(testbed_);
    }

    // Adds a device at bus/address; a board when product is the boards' id. The device is
    // described in the testbed's text form, which also makes its device node.
    EmulatedBoard* add(const Emulated& e, std::uint16_t product = BoardProduct) {
        char devnode[64];
        std::snprintf(devnode, sizeof devnode, "/dev/bus/usb/%03d/%03d", e.bus, e.address);
        std::string descriptors;
        for (std::uint8_t byte : boardDescriptors(product)) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", byte);
            descriptors += hex;
        }
        char text[1024];
        std::snprintf(text, sizeof text,
                      "P: /devices/usb%d/%d-%d\n"
                      "N: %s\n"
                      "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DEVNAME=%s\n"
                      "E: BUSNUM=%03d\nE: DEVNUM=%03d\n"
                      "A: idVendor=0925\nA: idProduct=%04x\nA: busnum=%d\nA: devnum=%d\n"
                      "A: speed=480\nA: bConfigurationValue=1\nA: dev=189:%d\n"
                      "H: descriptors=%s\n",
                      e.bus, e.bus, e.address, devnode + 5, devnode, e.bus, e.address, product,
                      e.bus, e.address, (e.bus - 1) * 128 + e.address - 1, descriptors.c_str());
        GError* error = nullptr;
        EXPECT_TRUE(umockdev_testbed_add_from_string(testbed_, text, &error))
            << (error ? error->message : "");
        if (error) g_clear_error(&error);

        auto& board = boards_.emplace_back(std::make_unique<EmulatedBoard>(e.number));
        UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
        const gulong id = g_signal_connect(handler, "handle-ioctl",
                                           G_CALLBACK(&EmulatedBoard::handle), board.get());
        handlers_.emplace_back(id, handler);
        EXPECT_TRUE(umockdev_testbed_attach_ioctl(testbed_, devnode, handler, &error))
            << (error ? error->message : "");
        if (error) g_error_free(error);
        return board.get();
    }

    UMockdevTestbed* testbed_ = nullptr;
    std::vector<std::unique_ptr<EmulatedBoard>> boards_;
    std::vector<std::pair<gulong, UMockdevIoctlBase*>> handlers_;
};

std::vector<std::uint8_t> status(Transfer& t, const std::uint8_t* buffer) {
    auto r = t.reap(10s);
    if (!r || !r->ok()) return {};
    return {buffer, buffer + r->length};
}

// Runs the current test again in a program started under the wrapper, which loads the
// interposer first, and takes its verdict.
void runUnderEmulation() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    char self[PATH_MAX] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    std::string filter =
        std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    std::string wrapper = "umockdev-wrapper";
    std::vector<char*> argv = {wrapper.data(), self, filter.data(), nullptr};
    // The interposer comes before the sanitizer runtime in the program's libraries.
    std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
    if (const char* a = std::getenv("ASAN_OPTIONS")) asan += std::string(":") + a;
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0) envp.push_back(*e);
    }
    envp.push_back(asan.data());
    std::string mark = std::string(EmulationMark) + "=1";
    envp.push_back(mark.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawnp(&pid, "umockdev-wrapper", nullptr, nullptr, argv.data(), envp.data()),
              0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(UsbLibusbTest, RecordsFromFourBoardsInBusOrder) {
    if (!emulated()) return runUnderEmulation();
    // Added out of order; the numbers follow bus order.
    add({2, 5, 3});
    add({1, 7, 1});
    add({3, 9, 0}, 0x1234);  // another product of the same vendor
    add({1, 3, 0});
    add({2, 2, 2});

    auto bus = openSystemBus();
    ASSERT_TRUE(bus);
    EXPECT_EQ(bus->count(BoardVendor, BoardProduct), 4);
    std::vector<std::string> failures;
    auto devices = bus->open(BoardVendor, BoardProduct, 4, &failures);
    ASSERT_EQ(devices.size(), 4u) << (failures.empty() ? "" : failures.front());
    const std::vector<std::string> where = {"bus 1 device 3", "bus 1 device 7", "bus 2 device 2",
                                            "bus 2 device 5"};
    for (std::size_t i = 0; i < devices.size(); ++i) EXPECT_EQ(devices[i]->location(), where[i]);

    for (std::size_t i = 0; i < devices.size(); ++i) {
        Device& dev = *devices[i];
        SCOPED_TRACE(dev.location());
        // The number request, read back the way the boards are numbered.
        const std::uint8_t ask[2] = {0x10, 0};
        EXPECT_EQ(dev.bulkWrite(EpCommand, ask, 2, 1000ms), 2);
        std::uint8_t answer[100] = {};
        ASSERT_EQ(dev.bulkRead(EpStatus, answer, sizeof answer, 1000ms), 2);
        EXPECT_EQ(answer[0], 0x10);
        EXPECT_EQ(answer[1], static_cast<std::uint8_t>(i));

        // A status read waits until the board has something; a ping gives it something.
        auto statusRead = dev.makeTransfer(EpStatus);
        std::uint8_t statusBuffer[1024];
        ASSERT_TRUE(statusRead->submit(statusBuffer, sizeof statusBuffer));
        EXPECT_FALSE(statusRead->submit(statusBuffer, sizeof statusBuffer));  // one in flight
        const std::uint8_t ping[2] = {0xA4, 0};
        EXPECT_EQ(dev.bulkWrite(EpCommand, ping, 2, 1000ms), 2);
        EXPECT_EQ(status(*statusRead, statusBuffer),
                  (std::vector<std::uint8_t>{0xA4, 0}));

        // Data: the odd first packet comes with its own length, then whole ones, each with
        // the bytes the board sent. Poison shows stale buffer contents.
        auto dataRead = dev.makeTransfer(EpData);
        std::uint8_t data[8192];
        for (int packet = 0; packet < 3; ++packet) {
            std::memset(data, 0xEE, sizeof data);
            ASSERT_TRUE(dataRead->submit(data, DataPacket));
            pollfd pfd{dataRead->eventDescriptor(), POLLIN, 0};
            ASSERT_EQ(::poll(&pfd, 1, 10'000), 1);
            auto r = dataRead->reap(10s);
            ASSERT_TRUE(r && r->ok());
            const int expected = packet == 0 ? OddPacket : DataPacket;
            ASSERT_EQ(r->length, static_cast<std::size_t>(expected));
            for (int b = 0; b < expected; ++b)
                ASSERT_EQ(data[b], dataByte(static_cast<int>(i), packet, b)) << b;
            EXPECT_EQ(::poll(&pfd, 1, 0), 0);  // reaped: no longer readable
        }

        // Left waiting, a status read is cancelled and comes back as such.
        ASSERT_TRUE(statusRead->submit(statusBuffer, sizeof statusBuffer));
        statusRead->cancel();
        auto r = statusRead->reap(10s);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->kind, TransferResult::Kind::Cancelled);
    }

    // Closing with a read still in flight: the transfer is discarded before it is freed.
    auto pending = devices[0]->makeTransfer(EpStatus);
    std::uint8_t buffer[1024];
    ASSERT_TRUE(pending->submit(buffer, sizeof buffer));
    devices.clear();
    bus.reset();
    pending.reset();

    // Commands arrived as sent, on the command endpoint.
    const auto cmds = boards_[3]->commands();  // the board at bus 1 device 3
    ASSERT_GE(cmds.size(), 2u);
    EXPECT_EQ(cmds[0], (std::vector<std::uint8_t>{0x10, 0}));
    EXPECT_EQ(cmds[1], (std::vector<std::uint8_t>{0xA4, 0}));
    EXPECT_EQ(boards_[3]->discarded(), 2);
}

}  // namespace
}  // namespace kv::usb
