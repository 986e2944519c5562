#pragma once
// Work that worker threads hand to the main thread and wait for (the windows are the main
// thread's alone). The program's event loop runs RunPending whenever descriptor() becomes
// readable; a main thread that waits for a worker runs it too, so the worker is released.
#include <functional>

namespace kv::mainthread {

/// Marks the calling thread as the main thread (the program's first thread by default).
void Adopt();
bool IsMainThread();

/// Runs task on the main thread and waits until it ran. On the main thread it runs at once.
/// Returns false, without running it, when the main thread gave up the queue (Shutdown).
bool Synchronize(const std::function<void()>& task);

/// Runs every task waiting; returns how many ran. Main thread only.
int RunPending();
/// Readable while tasks wait.
int Descriptor();

/// From now on Synchronize returns false at once; tasks waiting are released unrun.
void Shutdown();
/// Undoes Shutdown (tests that start the engine again in one process).
void Reopen();

}  // namespace kv::mainthread
