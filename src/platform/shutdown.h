#pragma once
// SIGTERM and SIGINT are a system shutdown: an orderly close without questions. The signal
// handler only sets a flag and wakes shutdownDescriptor(); the program's own threads do the rest.

namespace kv::sys {

/// Installs the handlers for SIGTERM and SIGINT (once; later calls do nothing).
void installShutdownHandler();
/// Takes SIGTERM and SIGINT on a thread of their own, so that a shutdown is requested whatever
/// the program's other threads are doing: blocks both in the calling thread, and so in every
/// thread it starts afterwards, and waits for them. Call it at the start of main, before any
/// other thread exists. Programs the layer starts get neither blocked.
void takeShutdownSignals();
bool shutdownRequested();
/// Requests a shutdown from code, exactly as the signals do.
void requestShutdown();
/// A descriptor that becomes readable when a shutdown is requested (for event loops). It is
/// never drained by the layer, so it stays readable once a shutdown is requested.
int shutdownDescriptor();

}  // namespace kv::sys
