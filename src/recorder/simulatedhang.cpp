#include "recorder/simulatedhang.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/station.h"

namespace kv {

void SimulatedHang() {
    if (!sys::Machine::current().simulation().system) return;
    const auto asked = sys::stationFile("simulated-hang");
    const auto hanging = sys::stationFile("simulated-hang.now");
    std::error_code ec;
    std::filesystem::rename(asked, hanging, ec);
    if (ec) return;
    while (std::filesystem::exists(hanging, ec)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace kv
