#include "python/call_gate.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace CorExtract {

struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int in_flight = 0;
    int forks = 0;  // forks under way (two threads may fork at once)
};

namespace {

// Made once and never freed: threads still inside a call at the process's exit must find it.
// A forked child gets a new one and leaves the parent's as it was.
std::atomic<Gate*> g_gate{new Gate};
std::atomic<bool> g_stop{false};

}  // namespace

CallInFlight::CallInFlight() : gate_(g_gate.load()) {
    std::unique_lock<std::mutex> lock(gate_->mutex);
    gate_->changed.wait(lock, [this] { return gate_->forks == 0; });
    ++gate_->in_flight;
}

CallInFlight::~CallInFlight() {
    std::lock_guard<std::mutex> lock(gate_->mutex);
    if (--gate_->in_flight == 0) gate_->changed.notify_all();
}

bool calls_asked_to_stop() { return g_stop.load(std::memory_order_relaxed); }

void hold_calls_for_fork() {
    Gate* gate = g_gate.load();
    std::unique_lock<std::mutex> lock(gate->mutex);
    ++gate->forks;
    gate->changed.wait(lock, [gate] { return gate->in_flight == 0; });
}

void release_calls_after_fork() {
    Gate* gate = g_gate.load();
    std::lock_guard<std::mutex> lock(gate->mutex);
    if (--gate->forks == 0) gate->changed.notify_all();
}

void reset_calls_in_child() { g_gate.store(new Gate); }

void stop_calls_and_wait() {
    g_stop.store(true);
    Gate* gate = g_gate.load();
    std::unique_lock<std::mutex> lock(gate->mutex);
    gate->changed.wait(lock, [gate] { return gate->in_flight == 0; });
}

}  // namespace CorExtract
