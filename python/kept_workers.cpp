#include "python/kept_workers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace CorExtract {

namespace {

// What one call shares with the kept threads that run its body.
struct KeptRun {
    const std::function<void()>* body = nullptr;
    std::mutex mutex;
    std::condition_variable done;
    int running = 0;
    std::exception_ptr error;

    // The last thing a kept thread does for the call: after it, the caller may return and free
    // this, and read the error. Notifying under the lock keeps the caller from seeing running == 0
    // before then; an error not kept is let go under the lock too, so that the kept thread holds
    // no reference to an exception the caller may be reading.
    void finish(std::exception_ptr e) {
        std::lock_guard<std::mutex> lock(mutex);
        if (e && !error) error = std::move(e);
        e = nullptr;
        if (--running == 0) done.notify_all();
    }
};

struct KeptThread {
    std::mutex mutex;
    std::condition_variable wake;
    KeptRun* run = nullptr;
    bool quit = false;

    void start(KeptRun* r) {
        std::lock_guard<std::mutex> lock(mutex);
        run = r;
        wake.notify_one();
    }

    void stop() {
        std::lock_guard<std::mutex> lock(mutex);
        quit = true;
        wake.notify_one();
    }
};

class KeptThreads;
void kept_thread_loop(KeptThreads* set, KeptThread* self);

class KeptThreads {
public:
    explicit KeptThreads(KeptThreads* before) : before_(before) {}

    // Up to n threads, idle ones first, then new ones while they can be started.
    std::vector<KeptThread*> take(int n) {
        std::vector<KeptThread*> out;
        out.reserve(static_cast<size_t>(n));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            while (static_cast<int>(out.size()) < n && !idle_.empty()) {
                out.push_back(idle_.back());
                idle_.pop_back();
            }
        }
        while (static_cast<int>(out.size()) < n) {
            KeptThread* t = new (std::nothrow) KeptThread;
            if (!t) break;
            try {
                std::thread(kept_thread_loop, this, t).detach();
            } catch (...) {
                delete t;
                break;
            }
            out.push_back(t);
        }
        return out;
    }

    // Threads beyond what the machine can run at once are let go: a burst of simultaneous calls
    // must not leave its threads behind for good.
    void give_back(const std::vector<KeptThread*>& threads) {
        const size_t keep = 2 * std::max(4u, std::thread::hardware_concurrency());
        std::vector<KeptThread*> surplus;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (KeptThread* t : threads) {
                if (idle_.size() < keep) {
                    try {
                        idle_.push_back(t);
                        continue;
                    } catch (...) {
                    }
                }
                surplus.push_back(t);
            }
        }
        for (KeptThread* t : surplus) t->stop();
    }

    // True when t was idle and is now let go; false when a caller has taken it meanwhile.
    bool let_go_idle(KeptThread* t) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = std::find(idle_.begin(), idle_.end(), t);
        if (it == idle_.end()) return false;
        idle_.erase(it);
        return true;
    }

private:
    std::mutex mutex_;
    std::vector<KeptThread*> idle_;
    KeptThreads* before_;  // the parent's set in a forked child: its threads did not come along
};

// A thread idle this long ends: a program that has stopped reading should not keep threads (and
// their memory) for good, and a later fork should find the process single-threaded again.
constexpr std::chrono::seconds kKeepIdleThreads{1};

// The thread owns its KeptThread once it is let go: nothing else refers to it then.
void kept_thread_loop(KeptThreads* set, KeptThread* self) {
    for (;;) {
        KeptRun* run;
        {
            std::unique_lock<std::mutex> lock(self->mutex);
            if (!self->wake.wait_for(lock, kKeepIdleThreads, [self] { return self->run != nullptr || self->quit; })) {
                lock.unlock();
                if (set->let_go_idle(self)) break;
                continue;  // taken just now: its run is on the way
            }
            if (self->run == nullptr) break;
            run = self->run;
            self->run = nullptr;
        }
        std::exception_ptr error;
        try {
            (*run->body)();
        } catch (...) {
            error = std::current_exception();
        }
        run->finish(std::move(error));
    }
    delete self;
}

std::atomic<KeptThreads*> g_kept{nullptr};

KeptThreads& kept_threads() {
    static const bool made = [] {
        g_kept.store(new KeptThreads(nullptr));
#if defined(__linux__)
        // A forked child has only the thread that forked; the parent's set (its lock perhaps
        // held at the fork) is left alone and the child starts its own.
        pthread_atfork(nullptr, nullptr, [] { g_kept.store(new KeptThreads(g_kept.load())); });
#endif
        return true;
    }();
    (void)made;
    return *g_kept.load();
}

}  // namespace

int run_on_kept_workers(int helpers, const std::function<void()>& body) {
    KeptThreads& kept = kept_threads();
    std::vector<KeptThread*> threads;
    if (helpers > 0) {
        try {
            threads = kept.take(helpers);
        } catch (...) {
            threads.clear();  // no room to take them: the calling thread does the work alone
        }
    }
    KeptRun run;
    run.body = &body;
    run.running = static_cast<int>(threads.size());
    for (KeptThread* t : threads) t->start(&run);

    std::exception_ptr own;
    try {
        body();
    } catch (...) {
        own = std::current_exception();
    }
    {
        std::unique_lock<std::mutex> lock(run.mutex);
        run.done.wait(lock, [&] { return run.running == 0; });
    }
    kept.give_back(threads);
    if (own) std::rethrow_exception(own);
    if (run.error) std::rethrow_exception(run.error);
    return static_cast<int>(threads.size());
}

}  // namespace CorExtract
