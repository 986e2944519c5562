#pragma once
// A test's way to hang the Recorder's main thread, on a simulated station only
// ([simulation] system = true): a file "simulated-hang" put in the station folder is taken at
// the next request of another program (right after a ping has been answered) and renamed
// "simulated-hang.now"; the main thread then stands still until that file is removed.

namespace kv {

void SimulatedHang();

}  // namespace kv
