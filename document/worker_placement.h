// Where the kept threads of one call run. Helpers woken together for a call were seen to wake on
// a few CPUs only: two of them took turns on one core while another core stayed idle for most of
// a 60 ms call, because the scheduler leaves a thread that has just run where its cache is warm
// for tens of milliseconds. Each helper therefore runs its share of a call on a CPU of its own
// among those the caller may use, other than the caller's, and is free again once its share ends.
#pragma once

#if defined(__linux__)
#include <sched.h>
#endif

namespace CorExtract {

// The CPUs a call may use, read on the calling thread when it opens the call to helpers.
class CallCpus {
public:
    // Unknown CPUs: helpers are left where the scheduler puts them.
    CallCpus() = default;
    // The calling thread's CPUs (its affinity) and the CPU it runs on now. Unknown on a helper
    // placed for another call: the CPUs of that call are taken by its own helpers.
    static CallCpus of_calling_thread();

    // The CPU for the helper in `slot` (0, 1, ...; -1 for none): the slot-th of the call's CPUs
    // other than the caller's; -1 when there are not that many (the helper then shares the call's
    // CPUs with the others, as the scheduler places it), for slot -1, or when the CPUs are unknown.
    int cpu_for(int slot) const;

    // How many CPUs the call may use; 0 when unknown.
    int count() const;

    // Lets the calling thread run on every CPU of the call; false when the system refuses.
    bool allow_all_on_calling_thread() const;

private:
#if defined(__linux__)
    cpu_set_t cpus_{};
#endif
    int caller_cpu_ = -1;
    bool known_ = false;
};

// While one lives, the calling thread (a helper) runs on the CPU given by cpu_for(slot), when
// there is one and the system lets it; else on the call's CPUs. When it ends the thread may run
// on all of the call's CPUs.
class HelperPlacement {
public:
    HelperPlacement(const CallCpus& cpus, int slot);
    ~HelperPlacement();
    HelperPlacement(const HelperPlacement&) = delete;
    HelperPlacement& operator=(const HelperPlacement&) = delete;

private:
    const CallCpus& cpus_;
    bool placed_ = false;
};

// Cores the calling thread may run on: its CPU affinity (taskset, container limits) where the
// system reports one, else the hardware thread count; 0 when unknown. A helper placed on one CPU
// for a call counts the call's CPUs. More workers than cores only add switching and memory.
unsigned usable_cores();

}  // namespace CorExtract
