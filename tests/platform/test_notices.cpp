// Device notices through one descriptor: injected ones, USB arrivals from a devices folder,
// and media of folder drives coming and going.
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/notices.h"
#include "support/fixture.h"

namespace kv::sys {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Kind = DeviceNotice::Kind;

class Notices : public test::StationTest {
protected:
    // What the descriptor brings within the time, read as a main loop would.
    static std::vector<DeviceNotice> collect(DeviceNotices& notices, std::size_t wanted,
                                             std::chrono::milliseconds within = 3s) {
        std::vector<DeviceNotice> got;
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (got.size() < wanted && std::chrono::steady_clock::now() < deadline) {
            pollfd p{notices.descriptor(), POLLIN, 0};
            if (::poll(&p, 1, 100) != 1) continue;
            for (auto& n : notices.read()) got.push_back(std::move(n));
        }
        return got;
    }
};

TEST_F(Notices, InjectedNoticesWakeTheDescriptor) {
    fs::create_directories(home_ / "usb");
    DeviceNotices notices({std::chrono::hours(1), home_ / "usb"});
    pollfd p{notices.descriptor(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0);

    const DeviceNotice board{Kind::DeviceArrival, 0, "board 1"};
    const DeviceNotice medium{Kind::MediumRemoval, 'e', {}};
    std::thread([&] { notices.inject(board); }).join();
    notices.inject(medium);
    EXPECT_EQ(::poll(&p, 1, 1000), 1);
    EXPECT_EQ(notices.read(), (std::vector{board, medium}));
    EXPECT_EQ(::poll(&p, 1, 0), 0);
    EXPECT_TRUE(notices.read().empty());
}

TEST_F(Notices, NewDevicesOfTheDevicesFolderArriveButNotTheirInterfaces) {
    const auto usb = home_ / "usb";
    fs::create_directories(usb / "usb1");
    fs::create_directories(usb / "1-1");
    DeviceNotices notices({20ms, usb});
    EXPECT_FALSE(notices.usesUdev());
    fs::create_directories(usb / "1-1:1.0");
    fs::create_directories(usb / "1-2");
    fs::create_directories(usb / "1-2:1.0");
    const auto got = collect(notices, 1);
    EXPECT_EQ(got, (std::vector<DeviceNotice>{{Kind::DeviceArrival, 0, "1-2"}}));
    EXPECT_TRUE(collect(notices, 1, 200ms).empty()) << "each device arrives once";

    // Unplugged and plugged in again: a new arrival.
    fs::remove_all(usb / "1-2");
    EXPECT_TRUE(collect(notices, 1, 200ms).empty());
    fs::create_directories(usb / "1-2");
    EXPECT_EQ(collect(notices, 1).size(), 1u);
}

TEST_F(Notices, MediaOfRemovableDrivesComeAndGo) {
    writeMachine(R"(
[drives.c]
path = "drives/c"
[drives.e]
type = "removable"
path = "media/e"
[drives.f]
type = "removable"
path = "media/f"
)");
    fs::create_directories(home_ / "media" / "f");
    fs::create_directories(home_ / "usb");
    DeviceNotices notices({20ms, home_ / "usb"});

    fs::create_directories(home_ / "media" / "e");
    fs::remove_all(home_ / "media" / "f");
    auto got = collect(notices, 2);
    std::sort(got.begin(), got.end(), [](auto& a, auto& b) { return a.letter < b.letter; });
    EXPECT_EQ(got, (std::vector<DeviceNotice>{{Kind::MediumArrival, 'e', {}},
                                              {Kind::MediumRemoval, 'f', {}}}));
    EXPECT_TRUE(collect(notices, 1, 200ms).empty());
}

}  // namespace
}  // namespace kv::sys
