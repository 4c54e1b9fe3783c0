// Values that several threads may ask for at once but that are built only once: the first thread
// to ask builds without holding the cache's lock, later ones wait for it and take what it stored.
// A thread never waits for itself (a nested request for a key it is building) nor in a cycle of
// threads that wait for one another (thread A builds X and needs Y while thread B builds Y and
// needs X, which a hostile file can arrange through object streams): it then builds the value
// itself and does not store it, as one thread alone would meet the same request nested.
#pragma once

#include <concepts>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace CorExtract {

class KeyedBuilds {
public:
    enum class Turn {
        Build,   // this thread builds the value and stores it, then calls finish()
        Nested,  // this thread builds the value for its own use and stores nothing
        Retry,   // another thread finished (or gave up) a build: look in the cache again
    };

    // With `lock` held on the mutex that guards the cache: claims `key` for this thread, or waits
    // (releasing the lock meanwhile) until the thread that claimed it has finished.
    Turn take_turn(uint64_t key, std::unique_lock<std::mutex>& lock);

    // With the cache's lock held: claims `key` when no thread builds it; never waits.
    bool try_claim(uint64_t key);

    // With the cache's lock held, after storing the value (or failing to build it): wakes the
    // threads that wait for `key`.
    void finish(uint64_t key);

    // With the cache's lock held: whether a thread other than this one is building `key`.
    bool built_elsewhere(uint64_t key) const;

private:
    // Waiters of a key sleep on that key's own condition, so the end of one build wakes only the
    // threads that want its value: with one condition for all keys, every build's end woke every
    // waiter of the document, and all of them took the cache's lock again only to sleep anew.
    // The condition is made by the first waiter (most builds have none) and shared with the
    // waiters, so it outlives the entry that finish() erases until the last of them has woken.
    struct Building {
        std::thread::id builder;
        std::shared_ptr<std::condition_variable> done;
    };
    std::unordered_map<uint64_t, Building> builders_;        // key -> its build
    std::unordered_map<std::thread::id, uint64_t> waiting_;  // thread -> key it waits for
};

// Whether a thread that asks for a value another thread is building waits for it, or goes on
// without it (to build other values meanwhile) and gets an empty value.
enum class WaitForBuild { Yes, No };

// The value of `key` in `cache` (a map guarded by `mutex`), built by `build()` once. `publish`
// runs under the lock with the freshly built value and says whether it enters the cache; it also
// stores values that come with others (a font's /W2 along with its widths). A value already in
// the cache when the build ends (one entered by a caller meanwhile) is kept.
template <class Map, class Build, class Publish>
    requires std::invocable<Publish&, const typename Map::mapped_type&>
typename Map::mapped_type build_once(KeyedBuilds& builds, std::mutex& mutex, Map& cache, uint64_t build_key,
                                     const typename Map::key_type& key, Build&& build, Publish&& publish,
                                     WaitForBuild wait = WaitForBuild::Yes) {
    std::unique_lock<std::mutex> lock(mutex);
    KeyedBuilds::Turn turn;
    for (;;) {
        auto hit = cache.find(key);
        if (hit != cache.end()) return hit->second;
        if (wait == WaitForBuild::No) {
            if (!builds.try_claim(build_key)) return typename Map::mapped_type{};
            turn = KeyedBuilds::Turn::Build;
            break;
        }
        turn = builds.take_turn(build_key, lock);
        if (turn != KeyedBuilds::Turn::Retry) break;
    }
    lock.unlock();
    if (turn == KeyedBuilds::Turn::Nested) return build();
    typename Map::mapped_type value;
    try {
        value = build();
    } catch (...) {
        lock.lock();
        builds.finish(build_key);
        throw;
    }
    lock.lock();
    if (!publish(value)) {
        builds.finish(build_key);
        return value;
    }
    auto stored = cache.emplace(key, std::move(value)).first;
    builds.finish(build_key);
    return stored->second;
}

template <class Map, class Build>
typename Map::mapped_type build_once(KeyedBuilds& builds, std::mutex& mutex, Map& cache, uint64_t build_key,
                                     const typename Map::key_type& key, Build&& build,
                                     WaitForBuild wait = WaitForBuild::Yes) {
    return build_once(
        builds, mutex, cache, build_key, key, std::forward<Build>(build),
        [](const typename Map::mapped_type&) { return true; }, wait);
}

}  // namespace CorExtract
