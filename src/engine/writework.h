#pragma once
// Counts the writing work announced and not yet finished (packets queued for the writers,
// records queued for completion), so that a shutdown or a driver re-open can wait until
// every byte that reached the station is on its disks.
#include <chrono>
#include <cstdint>

namespace kv::writework {

void Started(std::int64_t n);
void Done(std::int64_t n);
/// Waits until nothing is outstanding; false when the time-out passed first.
bool WaitIdle(std::chrono::milliseconds timeout);
std::int64_t Outstanding();

}  // namespace kv::writework
