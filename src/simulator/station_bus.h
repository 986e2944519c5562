#pragma once
// The bus a program records from: the simulated boards when machine.toml asks for them
// ([simulation] boards = N: boards that speak Russian phrases with pauses, different on every
// channel), the real ones through libusb otherwise.
#include <memory>

#include "platform/usb.h"

namespace kv::sim {

/// Null when the real bus cannot be opened (no libusb); the program then runs without boards.
std::unique_ptr<usb::Bus> OpenStationBus();

}  // namespace kv::sim
