#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "document/kept_workers.h"
#include "python/page_worker_pool.h"

#if defined(__linux__)
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace CorExtract;

namespace {

// Runs body on the caller and `helpers` kept threads, each run waiting until all of them have
// started, so that every thread of the call is seen at once; returns the ids of the threads.
std::set<std::thread::id> threads_of_one_call(int helpers) {
    std::mutex mutex;
    std::set<std::thread::id> ids;
    std::atomic<int> started{0};
    const int ran = run_on_kept_workers(helpers, [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ids.insert(std::this_thread::get_id());
        }
        ++started;
        while (started.load() < helpers + 1) std::this_thread::yield();
    });
    EXPECT_EQ(ran, helpers);
    return ids;
}

}  // namespace

// Every call runs its body once per thread, on the caller and on distinct kept threads, and later
// calls reuse the threads of earlier ones instead of starting new ones.
TEST(KeptWorkersThreads, CallsRunOnTheCallerAndReuseTheKeptThreads) {
    set_kept_worker_limit(7);
    std::set<std::thread::id> seen;
    for (int round = 0; round < 20; ++round) {
        for (int helpers : {0, 1, 3, 7}) {
            const std::set<std::thread::id> ids = threads_of_one_call(helpers);
            EXPECT_EQ(ids.size(), static_cast<size_t>(helpers + 1));
            EXPECT_EQ(ids.count(std::this_thread::get_id()), 1u);
            seen.insert(ids.begin(), ids.end());
        }
    }
    // One call at a time: never more kept threads than the largest call asked for.
    EXPECT_LE(seen.size(), 8u);
}

// Calls made at the same time from many threads share one bounded set of kept threads: each
// call's body runs on its caller and on whatever kept threads are free, and never more kept
// threads work at once, or exist, than the limit.
TEST(KeptWorkersThreads, SimultaneousCallsShareTheBoundedThreads) {
    set_kept_worker_limit(3);
    std::mutex mutex;
    std::set<std::thread::id> callers_ids, helper_ids;
    std::atomic<int> helpers_now{0}, most_helpers{0}, wrong{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 12; ++c) {
        callers.emplace_back([&] {
            const std::thread::id me = std::this_thread::get_id();
            {
                std::lock_guard<std::mutex> lock(mutex);
                callers_ids.insert(me);
            }
            for (int round = 0; round < 20; ++round) {
                std::atomic<int> caller_runs{0}, pages{0};
                const int ran = run_on_kept_workers(7, [&] {
                    const bool is_caller = std::this_thread::get_id() == me;
                    if (is_caller) ++caller_runs;
                    else {
                        std::lock_guard<std::mutex> lock(mutex);
                        helper_ids.insert(std::this_thread::get_id());
                    }
                    const int now = is_caller ? 0 : ++helpers_now;
                    int seen = most_helpers.load();
                    while (now > seen && !most_helpers.compare_exchange_weak(seen, now)) {
                    }
                    while (pages.fetch_add(1) < 40) std::this_thread::sleep_for(std::chrono::microseconds(50));
                    if (!is_caller) --helpers_now;
                });
                if (caller_runs.load() != 1 || ran < 0 || ran > 3) ++wrong;
            }
        });
    }
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(most_helpers.load(), 3);
    EXPECT_GE(most_helpers.load(), 1);
    for (const std::thread::id& id : helper_ids) EXPECT_EQ(callers_ids.count(id), 0u);
    set_kept_worker_limit(7);
}

// Kept threads join calls only while the calls under way leave cores free: with every core held by
// a caller, a helper would only take turns with the callers on the same cores. The core a call
// leaves when it ends goes to a call still under way, to a thread started for it if none is idle.
TEST(KeptWorkersThreads, HelpersJoinOnlyWhileCallsLeaveCoresFree) {
    for (bool threads_ended : {false, true}) {
        SCOPED_TRACE(threads_ended ? "no kept thread left" : "kept threads idle");
        set_kept_worker_limit(3);  // four cores' worth: three kept threads and a caller
        if (threads_ended) {
            // Past the limit, idle threads end when their wait times out (a second).
            set_kept_worker_limit(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            set_kept_worker_limit(3);
        } else {
            threads_of_one_call(3);  // three kept threads, idle once it returns
        }
        std::atomic<int> in{0}, released{0};
        std::vector<std::thread> blockers;
        for (int k = 0; k < 3; ++k) {
            blockers.emplace_back([&, k] {
                run_on_kept_workers(0, [&] {
                    ++in;
                    while (released.load() <= k) std::this_thread::yield();
                });
            });
        }
        while (in.load() < 3) std::this_thread::yield();
        std::atomic<int> helpers_in{0};
        int before = -1;
        const std::thread::id me = std::this_thread::get_id();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        run_on_kept_workers(2, [&] {
            if (std::this_thread::get_id() != me) {
                ++helpers_in;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            before = helpers_in.load();
            released = 1;  // the first blocker's call ends: one core comes free
            while (helpers_in.load() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        });
        released = 3;
        for (std::thread& t : blockers) t.join();
        EXPECT_EQ(before, 0);
        EXPECT_GE(helpers_in.load(), 1);
    }
    set_kept_worker_limit(7);
}

// An error escaping the body reaches the caller after every run has returned, the caller's own
// first; the threads stay usable.
TEST(KeptWorkersThreads, ErrorsReachTheCallerAfterEveryRunReturned) {
    struct Case {
        bool caller_throws;
        bool helpers_throw;
        const char* expected;
    };
    for (const Case& c : std::vector<Case>{{true, true, "caller"}, {false, true, "helper"}, {true, false, "caller"}}) {
        std::atomic<int> entered{0}, finished{0};
        const std::thread::id caller = std::this_thread::get_id();
        try {
            run_on_kept_workers(3, [&] {
                const bool is_caller = std::this_thread::get_id() == caller;
                ++entered;
                // The caller waits for a helper to be inside: helpers may join at any time
                // until the caller's own run returns.
                const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (is_caller && entered.load() < 2 && std::chrono::steady_clock::now() < give_up)
                    std::this_thread::yield();
                std::this_thread::sleep_for(std::chrono::milliseconds(is_caller ? 1 : 20));
                ++finished;
                if (is_caller && c.caller_throws) throw std::runtime_error("caller");
                if (!is_caller && c.helpers_throw) throw std::runtime_error("helper");
            });
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.expected);
        }
        EXPECT_GE(finished.load(), 2);
        EXPECT_EQ(finished.load(), entered.load());
    }
    EXPECT_EQ(threads_of_one_call(3).size(), 4u);
}

// A thread between two pieces of its own call's work takes a turn in the runs started from within
// that call (a page's images) before its next piece, and never in a run it is in, nor in the runs
// of another call. One kept thread only: the nested run gets no helper but the thread that is
// between pieces.
TEST(KeptWorkersThreads, ThreadsBetweenPiecesHelpNestedRunsFirst) {
    set_kept_worker_limit(1);
    for (int round = 0; round < 10; ++round) {
        std::mutex mutex;
        std::set<std::thread::id> nested_ids;
        std::atomic<int> pieces{0}, items{0}, pieces_while_open{0};
        std::atomic<bool> nested_open{false};
        std::atomic<bool> wrong{false};
        run_on_kept_workers(1, [&] {
            for (int piece; (help_nested_kept_runs(), (piece = pieces.fetch_add(1)) < 12);) {
                if (piece != 0) {
                    if (nested_open.load() && items.load() < 40) ++pieces_while_open;
                    std::this_thread::sleep_for(std::chrono::microseconds(300));
                    continue;
                }
                const std::thread::id opener = std::this_thread::get_id();
                run_on_kept_workers(3, [&] {
                    {
                        std::lock_guard<std::mutex> lock(mutex);
                        nested_ids.insert(std::this_thread::get_id());
                    }
                    // The opener's own turn: it must not be offered its own run again. It waits
                    // for the other thread, which can only come between two of its pieces. The
                    // run is open to helpers from before this turn: pieces count from here, not
                    // from before the call, which a loaded machine may hold up for milliseconds.
                    if (std::this_thread::get_id() == opener) {
                        nested_open = true;
                        help_nested_kept_runs();
                        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                        for (;;) {
                            {
                                std::lock_guard<std::mutex> lock(mutex);
                                if (nested_ids.size() >= 2) break;
                            }
                            if (std::chrono::steady_clock::now() > give_up) break;
                            std::this_thread::yield();
                        }
                    }
                    while (items.fetch_add(1) < 40) std::this_thread::sleep_for(std::chrono::microseconds(200));
                });
                nested_open = false;
                if (items.load() < 40) wrong = true;
            }
        });
        EXPECT_FALSE(wrong.load());
        // Both threads of the outer run worked in the nested one, and the other thread started no
        // piece while the nested run had items left, but for the one it may have been starting.
        EXPECT_EQ(nested_ids.size(), 2u) << "round " << round;
        EXPECT_LE(pieces_while_open.load(), 1) << "round " << round;
    }
    // The runs of another call, nested in it or not, are left to its own threads and the kept ones:
    // a thread outside any run, and a thread between the pieces of its own call, take no turn.
    for (bool nested : {false, true}) {
        std::atomic<bool> in_other{false}, release{false};
        std::mutex other_mutex;
        std::set<std::thread::id> other_ids;
        std::thread other([&] {
            const std::thread::id caller = std::this_thread::get_id();
            auto open = [&] {
                run_on_kept_workers(3, [&] {
                    {
                        std::lock_guard<std::mutex> lock(other_mutex);
                        other_ids.insert(std::this_thread::get_id());
                    }
                    // Every thread stays inside until released, so that the run stays open; a
                    // thread that should not have joined gives up after a while.
                    if (std::this_thread::get_id() == caller) in_other = true;
                    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                    while (!release.load() && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
                });
            };
            if (nested) run_on_kept_workers(0, open);
            else open();
        });
        while (!in_other.load()) std::this_thread::yield();
        help_nested_kept_runs();
        run_on_kept_workers(0, [] { help_nested_kept_runs(); });  // between pieces of a call of its own
        release = true;
        other.join();
        EXPECT_EQ(other_ids.count(std::this_thread::get_id()), 0u) << (nested ? "nested" : "outside any run");
    }
    set_kept_worker_limit(7);
}

#if defined(__linux__)
#include <fstream>

int process_threads() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    }
    return -1;
}

// Threads left idle end after a while: a program done reading keeps none of them.
TEST(KeptWorkersThreads, IdleThreadsEnd) {
    EXPECT_EQ(threads_of_one_call(5).size(), 6u);
    const int during = process_threads();
    ASSERT_GE(during, 6);
    // At least the five just used end (earlier tests' threads may end too; a sanitizer's runtime
    // may have started a thread of its own).
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (process_threads() > during - 5 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LE(process_threads(), during - 5);
    EXPECT_EQ(threads_of_one_call(2).size(), 3u);  // and new ones start when needed again
}
#endif

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CORVANE_TEST_UNDER_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define CORVANE_TEST_UNDER_TSAN 1
#endif

// The thread checker does not follow a multi-threaded process into its forked child.
#if defined(__linux__) && !defined(CORVANE_TEST_UNDER_TSAN)
// A child made by fork has none of the parent's threads: handing work to them would wait for
// ever. Its calls must start threads of its own and finish.
TEST(KeptWorkers, ForkedChildStartsItsOwnThreads) {
    EXPECT_EQ(threads_of_one_call(3).size(), 4u);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        alarm(20);  // a child that waits for threads it does not have is ended, and the test fails
        std::atomic<int> runs{0};
        const int helpers = run_on_kept_workers(3, [&] {
            ++runs;
            while (runs.load() < 4) std::this_thread::yield();
        });
        std::vector<std::string> slots = run_page_pool(16, 4, [](int i) { return std::to_string(i); });
        _exit(helpers == 3 && runs.load() == 4 && slots.size() == 16 && slots[15] == "15" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(threads_of_one_call(3).size(), 4u);
}
#endif

#if defined(__linux__)
namespace {

std::set<int> cpus_of(pid_t tid) {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::set<int> cpus;
    if (sched_getaffinity(tid, sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus.insert(cpu);
    return cpus;
}

}  // namespace

// The helpers of a call each run on a CPU of their own among the caller's CPUs, other than the
// one the caller runs on (woken together, unplaced helpers were seen sharing a core while another
// stayed idle); once the call ends they may run on all of the caller's CPUs again, and a helper
// asked for its cores during the call counts the caller's.
TEST(KeptWorkersThreads, HelpersRunOnCpusOfTheirOwnAmongTheCallers) {
    const std::set<int> all = cpus_of(0);
    if (all.size() < 2) GTEST_SKIP() << "one CPU";
    // Wide, then narrow, then wide again, with only the threads a wide call takes: a helper that
    // had a CPU the next call does not have is placed like a new one, whichever helpers join.
    const size_t wide = std::min<size_t>(all.size(), 4);
    set_kept_worker_limit(static_cast<int>(wide));
    for (size_t width : {wide, size_t{2}, size_t{2}, size_t{2}, wide}) {
        // A caller that may run on the first `width` CPUs, with a helper for each of the others
        // and one helper more, which finds no CPU of its own and runs where the caller may.
        std::set<int> allowed(all.begin(), std::next(all.begin(), static_cast<std::ptrdiff_t>(width)));
        const int helpers = static_cast<int>(width);
        std::mutex mutex;
        std::vector<std::set<int>> helper_cpus;
        std::vector<pid_t> helper_tids;
        std::vector<unsigned> helper_cores;
        std::thread caller([&] {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int cpu : allowed) CPU_SET(cpu, &set);
            ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
            const pid_t me = gettid();
            std::atomic<int> started{0};
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            run_on_kept_workers(helpers, [&] {
                if (gettid() != me) {
                    std::lock_guard<std::mutex> lock(mutex);
                    helper_cpus.push_back(cpus_of(0));
                    helper_tids.push_back(gettid());
                    helper_cores.push_back(usable_cores());
                }
                ++started;
                while (started.load() < helpers + 1 && std::chrono::steady_clock::now() < until)
                    std::this_thread::yield();
            });
        });
        caller.join();
        ASSERT_EQ(helper_cpus.size(), static_cast<size_t>(helpers));
        std::set<int> placed;
        int unplaced = 0;
        for (size_t i = 0; i < helper_cpus.size(); ++i) {
            EXPECT_EQ(helper_cores[i], width);
            if (helper_cpus[i] != allowed) {
                ASSERT_EQ(helper_cpus[i].size(), 1u);
                EXPECT_EQ(allowed.count(*helper_cpus[i].begin()), 1u);
                EXPECT_TRUE(placed.insert(*helper_cpus[i].begin()).second) << "two helpers on CPU "
                                                                           << *helper_cpus[i].begin();
            } else {
                ++unplaced;
            }
        }
        EXPECT_EQ(placed.size(), width - 1);
        EXPECT_EQ(unplaced, 1);
        for (pid_t tid : helper_tids) EXPECT_EQ(cpus_of(tid), allowed);
    }
}
#endif

#if defined(__linux__)
// A kept thread goes back, call after call, to the CPU it worked on in the last one while that CPU
// is free: its own buffers and the lookups of the pages it read are in that core's cache. The
// helpers' CPUs are those of the call other than the caller's, so a caller that moved moves them
// all; what a helper keeps is its place among those CPUs.
TEST(KeptWorkersThreads, HelpersReturnToTheirCpusCallAfterCall) {
    const std::set<int> all = cpus_of(0);
    if (all.size() < 3) GTEST_SKIP() << "fewer than three CPUs";
    const size_t width = std::min<size_t>(all.size(), 4);
    const int helpers = static_cast<int>(width) - 1;
    set_kept_worker_limit(helpers);
    const std::set<int> allowed(all.begin(), std::next(all.begin(), static_cast<std::ptrdiff_t>(width)));
    // Each helper's place among the call's CPUs other than the caller's, by thread; empty when
    // the caller was not on one CPU from before the call until its own run began.
    auto one_call = [&] {
        std::mutex mutex;
        std::map<pid_t, int> cpus;
        std::atomic<int> started{0};
        const pid_t me = gettid();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        const int before = sched_getcpu();
        int caller_cpu = -1;
        run_on_kept_workers(helpers, [&] {
            if (gettid() != me) {
                const std::set<int> placed = cpus_of(0);
                std::lock_guard<std::mutex> lock(mutex);
                cpus[gettid()] = placed.size() == 1 ? *placed.begin() : -1;
            } else {
                caller_cpu = sched_getcpu();
            }
            ++started;
            while (started.load() < helpers + 1 && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
        });
        std::map<pid_t, int> places;
        if (caller_cpu != before) return places;
        for (const auto& [tid, cpu] : cpus) {
            EXPECT_GE(cpu, 0) << "helper " << tid << " not placed";
            EXPECT_NE(cpu, caller_cpu);
            places[tid] = static_cast<int>(std::count_if(allowed.begin(), allowed.end(),
                                                         [&](int c) { return c < cpu && c != caller_cpu; }));
        }
        return places;
    };
    bool compared = false;
    std::thread caller([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu : allowed) CPU_SET(cpu, &set);
        ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
        for (int attempt = 0; attempt < 20 && !compared; ++attempt) {
            const auto first = one_call();
            const auto second = one_call();
            if (first.empty() || second.empty()) continue;  // the caller moved as it called
            compared = true;
            ASSERT_EQ(first.size(), static_cast<size_t>(helpers));
            EXPECT_EQ(second, first);
        }
    });
    caller.join();
    if (!compared) GTEST_SKIP() << "the caller moved as it called in every attempt";
}

// While another call is under way, its caller runs on one of the CPUs too: a helper put on a CPU
// of its own would wait there for its turn while another may be free. Helpers of either call then
// run on all of the call's CPUs; once the other call ends, helpers are placed again.
TEST(KeptWorkersThreads, HelpersOfCallsAtOnceRunOnAllTheCallsCpus) {
    const std::set<int> all = cpus_of(0);
    if (all.size() < 3) GTEST_SKIP() << "fewer than three CPUs";
    set_kept_worker_limit(7);
    const int helpers = 2;
    auto helper_cpus_of_call = [&] {
        std::mutex mutex;
        std::vector<std::set<int>> cpus;
        std::atomic<int> started{0};
        const pid_t me = gettid();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        run_on_kept_workers(helpers, [&] {
            if (gettid() != me) {
                std::lock_guard<std::mutex> lock(mutex);
                cpus.push_back(cpus_of(0));
            }
            ++started;
            while (started.load() < helpers + 1 && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
        });
        return cpus;
    };
    // A first call, with no helper, lasts until the second has seen its helpers.
    std::atomic<bool> first_in{false}, second_done{false};
    std::thread first([&] {
        run_on_kept_workers(0, [&] {
            first_in = true;
            while (!second_done.load()) std::this_thread::yield();
        });
    });
    while (!first_in.load()) std::this_thread::yield();
    const auto at_once = helper_cpus_of_call();
    second_done = true;
    first.join();
    ASSERT_EQ(at_once.size(), static_cast<size_t>(helpers));
    for (const auto& cpus : at_once) EXPECT_EQ(cpus, all);
    // Alone again: each helper on a CPU of its own.
    const auto alone = helper_cpus_of_call();
    ASSERT_EQ(alone.size(), static_cast<size_t>(helpers));
    for (const auto& cpus : alone) EXPECT_EQ(cpus.size(), 1u);
}
#endif
