#pragma once
// Counts the writing work announced and not yet finished (packets queued for the writers,
// records queued for completion), so that a shutdown or a driver re-open can wait until
// every byte that reached the station is on its disks. The work is counted per lane: one for
// each storage device's writer and one for the completion, so that a wait can leave out a
// removable drive that stopped answering.
#include <chrono>
#include <cstdint>

namespace kv::writework {

/// Lanes 0 to 2 are the storage devices' writers.
constexpr int CompletionLane = 3;
constexpr int LaneCount = 4;
constexpr std::uint32_t AllLanes = (1u << LaneCount) - 1;

void Started(std::int64_t n, int lane = CompletionLane);
void Done(std::int64_t n, int lane = CompletionLane);
/// Waits until nothing is outstanding on the lanes given; false when the time-out passed first.
bool WaitIdle(std::chrono::milliseconds timeout, std::uint32_t lanes = AllLanes);
std::int64_t Outstanding();
std::int64_t Outstanding(int lane);

}  // namespace kv::writework
