#pragma once
// Waiting measured on the station's clock (clock.h): a clock that a simulated station speeds
// up shortens the wait with it.
#include <chrono>
#include <span>

namespace kv::sys {

/// Waits until one of the descriptors becomes readable (or hung up) or span has passed on the
/// station's clock. The index of the first ready descriptor; -1 when the time is up (or, with
/// the last error, when the descriptors cannot be watched).
int waitReadable(std::span<const int> descriptors, std::chrono::steady_clock::duration span);

/// Sleeps for span on the station's clock.
void sleepFor(std::chrono::steady_clock::duration span);

}  // namespace kv::sys
