#include "simulator/station_bus.h"

#include "platform/station.h"
#include "simulator/simulated_bus.h"

namespace kv::sim {

std::unique_ptr<usb::Bus> OpenStationBus() {
    const int boards = sys::Machine::current().simulation().boards;
    if (boards > 0) {
        return std::make_unique<SimulatedBus>(SimulatedBusOptions{.boards = boards, .speed = 1, .speech = true});
    }
    return usb::openSystemBus();
}

}  // namespace kv::sim
