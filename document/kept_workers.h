// Threads kept for the life of the process, shared by every call that works on several threads
// at once (the all-pages outputs, redaction, text insertion). A short document's pages take a few
// milliseconds; starting threads anew for each call would cost about as much again: creating
// each thread, building its per-thread state (FreeType library, scratch buffers) once more, and
// on machines that park idle cores, waiting for every new thread's core to wake up. The threads
// are bounded for the whole process, however many calls run at once: sixteen callers each
// starting a thread per core took gigabytes of address space for thread stacks alone.
#pragma once

#include <cstddef>
#include <functional>

namespace CorExtract {

// Runs body() on the calling thread and on up to `helpers` kept threads, and returns when every
// run of it has returned. The kept threads are one pool of at most kept_worker_limit() threads
// for all calls: a thread that is idle, or that finishes its run for another call, joins a call
// still running while the callers of the calls under way and the kept threads at work hold fewer
// cores than kept_worker_limit() + 1, so body may start on a helper at any time until the
// calling thread's own run or a helper's has returned (body returns when it finds nothing left to
// do, and must find so when started late). When no thread can be
// started (no memory, a limit on threads) body runs on fewer threads, always at least on the
// calling one. An exception that escapes body is thrown again on the calling thread once every
// run has returned (the calling thread's own first). Returns the number of kept threads that ran
// body. A child process made by fork starts with no kept threads and makes its own.
int run_on_kept_workers(int helpers, const std::function<void()>& body);

// Calls piece(k) once for every k in [0, count), on the calling thread and on up to count - 1
// kept threads that are free, each taking the next piece not taken yet; returns when all are done.
// One piece, or none, or one usable core: the calling thread alone.
void for_each_piece_on_kept_workers(size_t count, const std::function<void(size_t)>& piece);

// Takes a helper's turn, on the calling thread, in each run still open to helpers that was
// started from within the body of the outermost run this thread is in (its call's pages: a page's
// images, its long streams), other than runs this thread is in already, until none is left. A
// thread between two pieces of its own call's work calls this first: the parallel part of work
// already under way would otherwise wait for helpers until every other thread ran out of work to
// start. The runs of other calls are left to their own threads and to idle kept threads: a call
// whose threads lent them a hand would end later for it.
void help_nested_kept_runs();

// The most kept threads the process has at once: one less than the cores it may run on (the
// calling threads work too), at least one, or `limit` once set_kept_worker_limit was called.
int kept_worker_limit();

// For tests: sets the bound (at least 0); threads past it end once they are idle.
void set_kept_worker_limit(int limit);

}  // namespace CorExtract
