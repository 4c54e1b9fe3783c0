#include "document/kept_workers.h"

#include "document/worker_placement.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

namespace CorExtract {

namespace {

// One call's body, as the kept threads see it. Everything here is under the pool's mutex.
struct KeptRun {
    KeptRun(const std::function<void()>& b, int helpers, const KeptRun* outermost)
        : body(&b), cpus(helpers > 0 ? CallCpus::of_calling_thread() : CallCpus()), root(outermost) {}
    const std::function<void()>* body;
    const CallCpus cpus;  // where its helpers run
    // The outermost run whose body opened this one (a call's pages), or null when opened outside
    // any run.
    const KeptRun* root;
    int wanted = 0;   // helpers it may still take
    int running = 0;  // helpers inside body now
    int ran = 0;      // helpers that ran body
    std::exception_ptr error;
    std::condition_variable done;
};

// A thread idle this long ends: a program that has stopped reading should not keep threads (and
// their memory) for good, and a later fork should find the process single-threaded again.
constexpr std::chrono::seconds kKeepIdleThreads{1};

int cores_less_one() {
    int cores = static_cast<int>(std::min(usable_cores(), 1u << 16));
    if (cores <= 0) cores = 4;
    return std::max(1, cores - 1);
}

std::atomic<int> g_limit{-1};  // -1 until set: the cores less one

int current_limit() {
    const int limit = g_limit.load(std::memory_order_relaxed);
    return limit < 0 ? cores_less_one() : limit;
}

// The runs whose body this thread is in, innermost last.
thread_local std::vector<const KeptRun*> t_inside;

struct Inside {
    explicit Inside(const KeptRun* run) { t_inside.push_back(run); }
    ~Inside() { t_inside.pop_back(); }
};

// Runs `work` as this thread's part of `run`; returns the exception that escaped it, if any.
template <class Work>
std::exception_ptr work_inside(const KeptRun& run, Work&& work) {
    try {
        const Inside inside(&run);
        work();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

class KeptPool {
public:
    int run(int helpers, const std::function<void()>& body) {
        KeptRun run(body, helpers, t_inside.empty() ? nullptr : t_inside.front());
        // An outermost run is a call, whose caller holds a core while it lasts; more calls only
        // leave less room, so the count goes up without the lock.
        const bool call = !run.root;
        if (call) calls_.fetch_add(1, std::memory_order_relaxed);
        if (helpers > 0) offer(run, helpers);

        const std::exception_ptr own = work_inside(run, body);
        int ran = 0;
        std::exception_ptr helper_error;
        int start = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // No helper joins from now on; those inside body are waited for.
            close(&run);
            run.done.wait(lock, [&] { return run.running == 0; });
            ran = run.ran;
            helper_error = std::move(run.error);
            if (call) {
                calls_.fetch_sub(1, std::memory_order_relaxed);
                // The core this caller leaves may go to a call still under way: to an idle
                // thread, else to one started for it.
                if (!open_.empty() && room() > 0) {
                    if (idle_ > 0) wake_.notify_one();
                    else start = reserve_threads(1);
                }
            }
        }
        start_threads(start);
        if (own) std::rethrow_exception(own);
        if (helper_error) std::rethrow_exception(helper_error);
        return ran;
    }

    // Takes a helper's turn, on the calling thread, in each run still open to helpers that was
    // opened within the outermost run this thread is in and that this thread is not in already,
    // until none is left.
    void help_nested() {
        if (t_inside.empty() || nested_open_.load(std::memory_order_relaxed) == 0) return;
        const KeptRun* root = t_inside.front();
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            KeptRun* run = nullptr;
            for (KeptRun* r : open_) {
                if (r->root == root && std::find(t_inside.begin(), t_inside.end(), r) == t_inside.end()) {
                    run = r;
                    break;
                }
            }
            if (!run) return;
            take_turn(*run, lock, [&] { (*run->body)(); });
        }
    }

private:
    // With the lock held: no helper joins `run` from now on.
    void close(KeptRun* run) {
        const auto it = std::find(open_.begin(), open_.end(), run);
        if (it == open_.end()) return;
        open_.erase(it);
        if (run->root) nested_open_.fetch_sub(1, std::memory_order_relaxed);
    }

    // A helper's turn in `run`: entered with `lock` held, `work` (the body, however placed) run
    // without it, and left with it held again.
    template <class Work>
    void take_turn(KeptRun& run, std::unique_lock<std::mutex>& lock, Work&& work) {
        if (--run.wanted == 0) close(&run);
        ++run.running;
        ++run.ran;
        lock.unlock();
        std::exception_ptr error = work_inside(run, work);
        lock.lock();
        // Body returns when it finds nothing left to take: no other helper need join.
        close(&run);
        if (error && !run.error) run.error = std::move(error);
        // Notified under the lock: once the caller sees running == 0 it frees the run, and this
        // thread no longer touches it.
        if (--run.running == 0) run.done.notify_all();
    }

    // Opens the run to helpers: idle threads are woken and threads started, within the limit.
    // While the calls under way hold every core, no idle thread may join: none is woken then (one
    // Python thread per core woke every idle kept thread at each call, each to find no room and
    // sleep again on a core a caller needed). The core a call leaves wakes one (run()).
    void offer(KeptRun& run, int helpers) {
        int start = 0;
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            try {
                open_.push_back(&run);
            } catch (...) {
                return;  // no room to list it: the calling thread works alone
            }
            if (run.root) nested_open_.fetch_add(1, std::memory_order_relaxed);
            run.wanted = helpers;
            start = reserve_threads(helpers);
            wake = idle_ > 0 && room() > 0;
        }
        if (wake) wake_.notify_all();
        start_threads(start);
    }

    // With the lock held: how many threads to start for `wanted` more helpers, counted as alive
    // already; start_threads (without the lock) starts them.
    int reserve_threads(int wanted) {
        const int start = std::max(0, std::min({wanted - idle_, current_limit() - threads_, room() - idle_}));
        threads_ += start;
        return start;
    }

    void start_threads(int start) {
        int started = 0;
        for (; started < start; ++started) {
            try {
                std::thread([this] { loop(); }).detach();
            } catch (...) {
                break;  // no thread to be had now: the runs go on with those they have
            }
        }
        if (started < start) {
            std::lock_guard<std::mutex> lock(mutex_);
            threads_ -= start - started;
        }
    }

    void loop() {
        int last_slot = -1;  // the slot of this thread's last turn, -1 before its first
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (threads_ > current_limit()) break;  // the limit was lowered: the extra threads end
            ++idle_;
            const bool have = wake_.wait_for(lock, kKeepIdleThreads, [this] { return !open_.empty() && room() > 0; });
            --idle_;
            if (!have || threads_ > current_limit()) break;
            KeptRun* run = open_.front();
            // A slot no helper at work holds, in this call or another: helpers at work at the
            // same time run on CPUs of their own (HelperPlacement). The thread's slot of its last
            // turn while it is free and the call has a CPU for it, else the lowest free one: a
            // helper given the lowest free slot in the order the threads woke went to another CPU
            // at almost every call, hundreds of moves a second on a machine reading many short
            // documents, each leaving behind the cache its last pages had filled. Kept in their
            // slots, the helpers of 8 cores read 15 to 35% more pages a second of files of 16
            // pages or more.
            // While other calls run too, their callers are on those CPUs as well: a helper put on
            // one of them waited there, first to be moved and then for its turn, while another
            // CPU was free. It then runs where the scheduler puts it among the call's CPUs.
            int slot = -1;
            if (calls_.load(std::memory_order_relaxed) < 2) {
                if (last_slot >= 0 && !slots_.count(last_slot) && run->cpus.cpu_for(last_slot) >= 0) {
                    slot = last_slot;
                } else {
                    slot = 0;
                    while (slots_.count(slot)) ++slot;
                }
                slots_.insert(slot);
                last_slot = slot;
            }
            ++busy_;
            take_turn(*run, lock, [&] {
                const HelperPlacement placed(run->cpus, slot);
                (*run->body)();
            });
            --busy_;
            if (slot >= 0) slots_.erase(slot);
        }
        --threads_;
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<KeptRun*> open_;  // runs that still take helpers, oldest first
    std::atomic<int> nested_open_{0};  // of them, the nested ones (changed under the lock)
    int threads_ = 0;            // kept threads alive or being started
    int idle_ = 0;               // of them, waiting for a run
    // With the lock held: how many more kept threads may work now. Each call's caller works on a
    // core of its own, and so does each kept thread at work; kept threads join only while cores
    // are left (the cores less one, or the limit set, count them). With one Python thread per
    // core, helpers that joined calls anyway only took turns with the callers on the same cores.
    int room() const { return current_limit() + 1 - calls_.load(std::memory_order_relaxed) - busy_; }

    std::set<int> slots_;        // held by the helpers at work
    int busy_ = 0;               // kept threads at work in a run
    std::atomic<int> calls_{0};  // outermost runs under way: calls that use the pool now
};

std::atomic<KeptPool*> g_pool{nullptr};

KeptPool& kept_pool() {
    static const bool made = [] {
        g_pool.store(new KeptPool);
#if defined(__linux__)
        // A forked child has only the thread that forked; the parent's pool (its lock perhaps
        // held at the fork by a thread the child does not have) is left alone and the child
        // starts its own.
        pthread_atfork(nullptr, nullptr, [] { g_pool.store(new KeptPool); });
#endif
        return true;
    }();
    (void)made;
    return *g_pool.load();
}

}  // namespace

int run_on_kept_workers(int helpers, const std::function<void()>& body) { return kept_pool().run(helpers, body); }

void for_each_piece_on_kept_workers(size_t count, const std::function<void(size_t)>& piece) {
    std::atomic<size_t> next{0};
    auto take = [&] {
        for (size_t k = next.fetch_add(1); k < count; k = next.fetch_add(1)) piece(k);
    };
    if (count < 2 || usable_cores() < 2) take();  // on one core helpers would only take turns
    else run_on_kept_workers(static_cast<int>(std::min<size_t>(count - 1, static_cast<size_t>(current_limit()))), take);
}

void help_nested_kept_runs() { kept_pool().help_nested(); }

int kept_worker_limit() { return current_limit(); }

void set_kept_worker_limit(int limit) { g_limit.store(std::max(0, limit)); }

}  // namespace CorExtract
