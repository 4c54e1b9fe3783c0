// The worker pool of the all-pages outputs: min(usable cores, or 4 when unknown, pages) workers,
// the calling thread and kept threads (document/kept_workers.h), take page indexes one at a time
// (each page claimed once, by an atomic flag) and write only their own result slots; the caller
// reads the slots after every worker has returned.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "document/worker_placement.h"  // usable_cores

namespace CorExtract {

// Number of workers for `count` pages when the runtime reports `hardware` threads.
int page_pool_size(unsigned hardware, int count);

// Runs work(i) for every i in 0..count-1 on the pool and returns the count slots it filled. An
// exception thrown by work(i) does not end the process: the other pages still run, and after all
// workers have returned the exception of the lowest failing page is thrown again. When a
// worker thread cannot be started the threads already running take its pages; when none can be
// started the calling thread does the work itself. With `cost` (an estimate of the work of page
// i), the first worker to join the calling thread measures the costs of the pages not taken yet
// while the others take pages in page order, and the pages left are then taken in the order of
// biggest_first; pages that the calling thread reads alone go in page order. Once the interpreter
// exits (calls_asked_to_stop) no page is taken any more and the call throws std::runtime_error
// "the interpreter is exiting". With `ready`, once a second worker has joined, a worker first
// calls ready(i) on the page it takes and, when that is false, puts the page off until no page
// is left to take. With `share`, each worker's share of the pages (everything it does for the
// call) runs inside share(do_share) on its thread. The slots and the exception thrown depend on
// none of them.
using WorkerShare = std::function<void(const std::function<void()>&)>;
std::vector<std::string> run_page_pool(int count, const std::function<std::string(int)>& work,
                                       const std::function<size_t(int)>& cost = {},
                                       const std::function<bool(int)>& ready = {}, const WorkerShare& share = {});

// The same with an explicit worker count (at least 1, at most count), for tests.
std::vector<std::string> run_page_pool(int count, int threads, const std::function<std::string(int)>& work,
                                       const std::function<size_t(int)>& cost = {},
                                       const std::function<bool(int)>& ready = {}, const WorkerShare& share = {});

// Indexes by falling cost, equal costs in index order.
std::vector<int> biggest_first(const std::vector<size_t>& costs);

}  // namespace CorExtract
