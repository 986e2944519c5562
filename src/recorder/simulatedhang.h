#pragma once
// A test's way to hang the Recorder's main thread, on a simulated station only
// ([simulation] system = true): a file "simulated-hang" put in the station folder is taken
// right after the main thread has answered the next ping, and renamed "simulated-hang.now";
// the main thread then stands still until that file is removed.

namespace kv {

/// Called after a ping has been answered.
void SimulatedHang();

}  // namespace kv
