// Values built once per key by whichever thread asks first, while the others wait; never a wait
// that cannot end.
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <barrier>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "document/keyed_builds.h"

using namespace CorExtract;

namespace {

struct Cache {
    KeyedBuilds builds;
    std::mutex mutex;
    std::map<int, int> values;
};

}  // namespace

TEST(KeyedBuildsThreads, EachKeyBuiltOnceAndEveryThreadGetsTheStoredValue) {
    Cache cache;
    constexpr int kKeys = 64, kThreads = 8;
    std::vector<std::atomic<int>> builds(kKeys);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::vector<int> order(kKeys);
            for (int k = 0; k < kKeys; ++k) order[k] = k;
            std::shuffle(order.begin(), order.end(), std::mt19937(t));
            for (int k : order) {
                const int v = build_once(cache.builds, cache.mutex, cache.values, k, k, [&] {
                    ++builds[k];
                    std::this_thread::yield();  // let the others arrive while the build runs
                    return k * 3;
                });
                if (v != k * 3) ++wrong;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    for (int k = 0; k < kKeys; ++k) EXPECT_EQ(builds[k].load(), 1) << k;
    EXPECT_EQ(cache.values.size(), static_cast<size_t>(kKeys));
}

TEST(KeyedBuildsThreads, SkippingDoesNotWaitAndLeavesTheKeyToItsBuilder) {
    Cache cache;
    std::atomic<bool> started{false}, release{false};
    std::thread builder([&] {
        build_once(cache.builds, cache.mutex, cache.values, 1, 1, [&] {
            started = true;
            while (!release) std::this_thread::yield();
            return 7;
        });
    });
    while (!started) std::this_thread::yield();
    // Busy elsewhere: an empty answer at once, nothing built or stored here.
    EXPECT_EQ(build_once(cache.builds, cache.mutex, cache.values, 1, 1, [] { return 99; }, WaitForBuild::No), 0);
    // Free: built and stored.
    EXPECT_EQ(build_once(cache.builds, cache.mutex, cache.values, 2, 2, [] { return 5; }, WaitForBuild::No), 5);
    release = true;
    builder.join();
    EXPECT_EQ(cache.values, (std::map<int, int>{{1, 7}, {2, 5}}));
}

TEST(KeyedBuildsThreads, NestedRequestForTheKeyBeingBuiltIsBuiltInPlace) {
    Cache cache;
    int depth = 0;
    std::function<int()> build = [&]() -> int {
        if (++depth > 2) return 1;  // the caller's own guard ends the nesting, as marks do
        return build_once(cache.builds, cache.mutex, cache.values, 9, 9, build) + 1;
    };
    EXPECT_EQ(build_once(cache.builds, cache.mutex, cache.values, 9, 9, build), 3);
    EXPECT_EQ(cache.values.at(9), 3);  // only the outermost build is stored
}

TEST(KeyedBuildsThreads, CycleOfThreadsWaitingForEachOtherEnds) {
    // Thread A builds 1 and needs 2; thread B builds 2 and needs 1. Whichever finds that waiting
    // would close the cycle builds the other value itself; both threads finish with the values.
    for (int round = 0; round < 50; ++round) {
        Cache cache;
        std::barrier both_claimed(2);
        auto value = [&](int key, int other, int& need) {
            return build_once(cache.builds, cache.mutex, cache.values, key, key, [&, key, other] {
                both_claimed.arrive_and_wait();
                need = build_once(cache.builds, cache.mutex, cache.values, other, other, [other] { return other * 10; });
                return key * 10;
            });
        };
        int a = 0, b = 0, a_needs = 0, b_needs = 0;
        std::thread ta([&] { a = value(1, 2, a_needs); });
        std::thread tb([&] { b = value(2, 1, b_needs); });
        ta.join();
        tb.join();
        EXPECT_EQ(a, 10);
        EXPECT_EQ(b, 20);
        EXPECT_EQ(a_needs, 20);
        EXPECT_EQ(b_needs, 10);
        EXPECT_EQ(cache.values, (std::map<int, int>{{1, 10}, {2, 20}}));
    }
}

TEST(KeyedBuildsThreads, FailedBuildLetsAWaitingThreadBuild) {
    Cache cache;
    std::atomic<bool> started{false}, release{false};
    std::thread failing([&] {
        EXPECT_THROW(build_once(cache.builds, cache.mutex, cache.values, 4, 4,
                                [&]() -> int {
                                    started = true;
                                    while (!release) std::this_thread::yield();
                                    throw std::runtime_error("no memory");
                                }),
                     std::runtime_error);
    });
    while (!started) std::this_thread::yield();
    std::thread waiting([&] { EXPECT_EQ(build_once(cache.builds, cache.mutex, cache.values, 4, 4, [] { return 8; }), 8); });
    release = true;
    failing.join();
    waiting.join();
    EXPECT_EQ(cache.values.at(4), 8);
}
