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

struct PoolState {
    int count;
    const std::function<std::string(int)>* work;
    std::vector<std::string>* slots;
    std::vector<std::exception_ptr>* errors;
    std::atomic<int> next{0};
};

void pool_worker(PoolState* state) {
    for (;;) {
        const int i = state->next.fetch_add(1);
        if (i >= state->count) return;
        try {
            (*state->slots)[i] = (*state->work)(i);
        } catch (...) {
            (*state->errors)[i] = std::current_exception();
        }
    }
}

}  // namespace

std::vector<std::string> run_page_pool(int count, const std::function<std::string(int)>& work) {
    return run_page_pool(count, page_pool_size(usable_cores(), count), work);
}

std::vector<std::string> run_page_pool(int count, int threads, const std::function<std::string(int)>& work) {
    if (count <= 0) return {};
    threads = std::clamp(threads, 1, count);
    std::vector<std::string> slots(count);
    std::vector<std::exception_ptr> errors(count);
    PoolState state{count, &work, &slots, &errors};

    std::vector<std::thread> workers;
    workers.reserve(threads);
    for (int t = 0; t < threads; ++t) {
        try {
            workers.emplace_back(pool_worker, &state);
        } catch (const std::exception&) {
            break;  // the running workers take the remaining pages
        }
    }
    if (workers.empty()) pool_worker(&state);
    for (std::thread& w : workers) w.join();

    for (const std::exception_ptr& e : errors) {
        if (e) std::rethrow_exception(e);
    }
    return slots;
}

}  // namespace CorExtract
