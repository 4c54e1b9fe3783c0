#include "python/page_worker_pool.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "document/kept_workers.h"
#include "python/call_gate.h"

namespace CorExtract {

int page_pool_size(unsigned hardware, int count) {
    int threads = hardware < 1 ? 4 : static_cast<int>(std::min<unsigned>(hardware, 1u << 16));
    return std::max(0, std::min(threads, count));
}

std::vector<int> biggest_first(const std::vector<size_t>& costs) {
    std::vector<int> order(costs.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return costs[a] > costs[b]; });
    return order;
}

std::vector<std::string> run_page_pool(int count, const std::function<std::string(int)>& work,
                                       const std::function<size_t(int)>& cost,
                                       const std::function<bool(int)>& ready, const WorkerShare& share) {
    return run_page_pool(count, page_pool_size(usable_cores(), count), work, cost, ready, share);
}

std::vector<std::string> run_page_pool(int count, int threads, const std::function<std::string(int)>& work,
                                       const std::function<size_t(int)>& cost,
                                       const std::function<bool(int)>& ready, const WorkerShare& share) {
    if (count <= 0) return {};
    threads = std::clamp(threads, 1, count);

    // Pages in order of falling cost: the big pages start first, and the pages left for the end,
    // when the other workers run out of pages, are the small ones. One worker measures the costs
    // and puts the pages in order while the others start on the pages in page order: workers that
    // all measured and then waited for the order to be made spent a tenth of a call that way,
    // queueing on the same first reads of a cold document. Once the order is made, every worker
    // takes the pages not taken yet biggest first.
    // The worker that measures is the first kept thread to join, never the calling thread: a
    // call that no kept thread joins (one Python thread per core keeps them all busy) has no one
    // to share its pages with, and measured their costs and asked whether they were ready for
    // nothing, a few hundredths of its time.
    const bool ordered = cost && threads > 1;
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> workers{0};  // that have joined the call, the calling thread included
    std::vector<std::atomic<bool>> taken(count);
    std::vector<int> order;                 // written once, before have_order is set
    std::atomic<bool> have_order{!ordered};  // without costs the order is page order
    std::atomic<bool> measuring{false};
    std::atomic<int> next_in_page_order{0};
    std::atomic<int> next_in_order{0};
    auto measure_costs = [&] {
        try {
            std::vector<size_t> costs(count, 0);
            for (int i = 0; i < count && next_in_page_order.load(std::memory_order_relaxed) < count; ++i) {
                if (taken[i].load(std::memory_order_relaxed)) continue;
                try {
                    costs[i] = cost(i);
                } catch (...) {
                    // Only an ordering hint: the page's work meets the same fault and reports it.
                }
            }
            order = biggest_first(costs);
        } catch (...) {
            // No room for the costs or the order: the pages go in page order.
        }
        have_order.store(true, std::memory_order_release);
    };
    auto take = [&](int& page) {
        if (calls_asked_to_stop()) return false;
        while (!have_order.load(std::memory_order_acquire)) {
            const int k = next_in_page_order.fetch_add(1);
            if (k >= count) return false;  // every page was handed out in page order
            if (!taken[k].exchange(true)) {
                page = k;
                return true;
            }
        }
        for (int k = next_in_order.fetch_add(1); k < count; k = next_in_order.fetch_add(1)) {
            const int i = order.empty() ? k : order[k];
            if (!taken[i].exchange(true)) {
                page = i;
                return true;
            }
        }
        return false;
    };

    std::vector<std::string> slots(count);
    std::vector<std::exception_ptr> errors(count);
    auto run = [&](int i) {
        try {
            slots[i] = work(i);
        } catch (...) {
            errors[i] = std::current_exception();
        }
    };
    // A page that is not ready is put off: the worker reads pages that are ready meanwhile instead
    // of waiting for what another worker builds. Before each new page a worker asks again about
    // the page put off longest, which runs as soon as it is ready: it is the biggest of them, and
    // leaving it for the end would undo the biggest-first order. What is still put off when no
    // new page is left runs then, waiting as it must.
    const bool may_put_off = ready && threads > 1;
    auto is_ready = [&](int i) {
        try {
            return ready(i);
        } catch (...) {
            return true;  // the page's work meets the same fault and reports it
        }
    };
    std::mutex put_off_mutex;
    std::deque<int> put_off;
    auto take_put_off = [&](int& i) {
        std::lock_guard<std::mutex> lock(put_off_mutex);
        if (put_off.empty()) return false;
        i = put_off.front();
        put_off.pop_front();
        return true;
    };
    auto put_back = [&](int i, bool first) {
        try {
            std::lock_guard<std::mutex> lock(put_off_mutex);
            if (first) put_off.push_front(i);
            else put_off.push_back(i);
            return true;
        } catch (...) {
            return false;  // no room to put it off: the caller reads it now
        }
    };
    // Before each new page a worker helps the parallel parts of pages already under way (a big
    // page's images): left to the workers that run out of pages, they end the call last.
    auto do_share = [&] {
        workers.fetch_add(1, std::memory_order_relaxed);
        if (ordered && std::this_thread::get_id() != caller && !measuring.exchange(true)) measure_costs();
        for (int i; (help_nested_kept_runs(), take(i));) {
            if (may_put_off && workers.load(std::memory_order_relaxed) > 1) {
                int oldest;
                if (take_put_off(oldest) && (is_ready(oldest) || !put_back(oldest, true))) run(oldest);
                if (!is_ready(i) && put_back(i, false)) continue;
            }
            run(i);
        }
        for (int i; take_put_off(i);) run(i);
    };
    run_on_kept_workers(threads - 1, [&] {
        if (share) share(do_share);
        else do_share();
    });

    for (const std::exception_ptr& e : errors) {
        if (e) std::rethrow_exception(e);
    }
    // Pages left untaken because the interpreter exits: what was read is not the document's.
    if (calls_asked_to_stop()) throw std::runtime_error("the interpreter is exiting");
    return slots;
}

}  // namespace CorExtract
