#include "python/page_worker_pool.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace CorExtract {

int page_pool_size(unsigned hardware, int count) {
    int threads = hardware < 1 ? 4 : static_cast<int>(std::min<unsigned>(hardware, 1u << 16));
    return std::max(0, std::min(threads, count));
}

unsigned usable_cores() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
#endif
    return std::thread::hardware_concurrency();
}

namespace {

// Runs task(k) for k in 0..count-1 on up to `threads` threads taking k from one atomic counter;
// the calling thread runs every task itself when no thread can be started.
void run_indexes(int count, int threads, const std::function<void(int)>& task) {
    std::atomic<int> next{0};
    auto worker = [&] {
        for (int k = next.fetch_add(1); k < count; k = next.fetch_add(1)) task(k);
    };
    std::vector<std::thread> workers;
    workers.reserve(threads);
    for (int t = 0; t < threads; ++t) {
        try {
            workers.emplace_back(worker);
        } catch (const std::exception&) {
            break;  // the running workers take the remaining indexes
        }
    }
    if (workers.empty()) worker();
    for (std::thread& w : workers) w.join();
}

}  // namespace

std::vector<int> biggest_first(const std::vector<size_t>& costs) {
    std::vector<int> order(costs.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return costs[a] > costs[b]; });
    return order;
}

std::vector<std::string> run_page_pool(int count, const std::function<std::string(int)>& work,
                                       const std::function<size_t(int)>& cost) {
    return run_page_pool(count, page_pool_size(usable_cores(), count), work, cost);
}

std::vector<std::string> run_page_pool(int count, int threads, const std::function<std::string(int)>& work,
                                       const std::function<size_t(int)>& cost) {
    if (count <= 0) return {};
    threads = std::clamp(threads, 1, count);

    // Pages in order of falling cost: the big pages start first, and the pages left for the end,
    // when the other workers run out of pages, are the small ones.
    std::vector<int> order;
    if (cost && threads > 1) {
        std::vector<size_t> costs(count, 0);
        run_indexes(count, threads, [&](int i) {
            try {
                costs[i] = cost(i);
            } catch (...) {
                // Only an ordering hint: the page's work meets the same fault and reports it.
            }
        });
        order = biggest_first(costs);
    }

    std::vector<std::string> slots(count);
    std::vector<std::exception_ptr> errors(count);
    run_indexes(count, threads, [&](int k) {
        const int i = order.empty() ? k : order[k];
        try {
            slots[i] = work(i);
        } catch (...) {
            errors[i] = std::current_exception();
        }
    });

    for (const std::exception_ptr& e : errors) {
        if (e) std::rethrow_exception(e);
    }
    return slots;
}

}  // namespace CorExtract
