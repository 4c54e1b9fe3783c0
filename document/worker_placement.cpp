#include "document/worker_placement.h"

#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace CorExtract {

namespace {

// The call a placed helper works for on this thread; null when the thread is not placed.
thread_local const CallCpus* placed_for = nullptr;

#if defined(__linux__)
// The CPUs this thread was last set to run on by the functions here; unknown until then. A helper
// that goes from call to call with the same CPUs is not set to them again each time.
thread_local cpu_set_t t_set_cpus;
thread_local bool t_set_known = false;

bool set_calling_thread_cpus(const cpu_set_t& cpus) {
    if (t_set_known && CPU_EQUAL(&t_set_cpus, &cpus)) return true;
    t_set_known = sched_setaffinity(0, sizeof cpus, &cpus) == 0;
    if (t_set_known) t_set_cpus = cpus;
    return t_set_known;
}
#endif

}  // namespace

#if defined(__linux__)

CallCpus CallCpus::of_calling_thread() {
    CallCpus cpus;
    CPU_ZERO(&cpus.cpus_);
    if (placed_for || sched_getaffinity(0, sizeof cpus.cpus_, &cpus.cpus_) != 0) return cpus;
    cpus.caller_cpu_ = sched_getcpu();
    cpus.known_ = true;
    return cpus;
}

int CallCpus::cpu_for(int slot) const {
    if (!known_ || slot < 0) return -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &cpus_) || cpu == caller_cpu_) continue;
        if (slot-- == 0) return cpu;
    }
    return -1;
}

int CallCpus::count() const { return known_ ? CPU_COUNT(&cpus_) : 0; }

bool CallCpus::allow_all_on_calling_thread() const { return known_ && set_calling_thread_cpus(cpus_); }

HelperPlacement::HelperPlacement(const CallCpus& cpus, int slot) : cpus_(cpus) {
    if (placed_for || cpus.count() == 0) return;
    const int cpu = cpus.cpu_for(slot);
    if (cpu < 0) {
        // No CPU of its own left: the helper runs where the caller may.
        cpus.allow_all_on_calling_thread();
        return;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    // A sandbox that forbids the call, or a CPU taken offline meanwhile, leaves the helper where
    // the scheduler puts it.
    placed_ = set_calling_thread_cpus(one);
    if (placed_) placed_for = &cpus_;
}

HelperPlacement::~HelperPlacement() {
    if (!placed_) return;
    placed_for = nullptr;
    cpus_.allow_all_on_calling_thread();
}

unsigned usable_cores() {
    if (placed_for) return static_cast<unsigned>(placed_for->count());
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    return std::thread::hardware_concurrency();
}

#else

CallCpus CallCpus::of_calling_thread() { return CallCpus(); }

int CallCpus::cpu_for(int) const { return -1; }

int CallCpus::count() const { return 0; }

bool CallCpus::allow_all_on_calling_thread() const { return false; }

HelperPlacement::HelperPlacement(const CallCpus& cpus, int) : cpus_(cpus) {}

HelperPlacement::~HelperPlacement() = default;

unsigned usable_cores() { return std::thread::hardware_concurrency(); }

#endif

}  // namespace CorExtract
