// Threads kept for the life of the process, for the all-pages calls. A short document's pages take
// a few milliseconds; starting threads anew for each call would cost about as much again:
// creating each thread, building its per-thread state (FreeType library, scratch buffers) once
// more, and on machines that park idle cores, waiting for every new thread's core to wake up.
#pragma once

#include <functional>

namespace CorExtract {

// Runs body() on the calling thread and on up to `helpers` kept threads at once, and returns
// when every run of it has returned. Idle kept threads are reused and more are started when too
// few are idle (several calls may run at once); when a thread cannot be started, body runs on
// fewer threads, always at least on the calling one. An exception that escapes body is thrown
// again on the calling thread once every run has returned (the calling thread's own first).
// Returns the number of kept threads that ran body. A child process made by fork starts with no
// kept threads and makes its own.
int run_on_kept_workers(int helpers, const std::function<void()>& body);

}  // namespace CorExtract
