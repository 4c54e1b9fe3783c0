#include "document/keyed_builds.h"

namespace CorExtract {

KeyedBuilds::Turn KeyedBuilds::take_turn(uint64_t key, std::unique_lock<std::mutex>& lock) {
    const std::thread::id me = std::this_thread::get_id();
    auto builder = builders_.find(key);
    if (builder == builders_.end()) {
        builders_.emplace(key, Building{me, nullptr});
        return Turn::Build;
    }
    if (builder->second.builder == me) return Turn::Nested;
    // Follow who waits for whom from the builder on: reaching this thread would close a cycle
    // that no thread could ever leave. Each step moves to another waiting thread, so the walk
    // ends after at most as many steps as threads wait.
    std::thread::id next = builder->second.builder;
    for (size_t steps = 0; steps <= waiting_.size(); ++steps) {
        auto waits = waiting_.find(next);
        if (waits == waiting_.end()) break;
        auto owner = builders_.find(waits->second);
        if (owner == builders_.end()) break;
        next = owner->second.builder;
        if (next == me) return Turn::Nested;
    }
    if (!builder->second.done) builder->second.done = std::make_shared<std::condition_variable>();
    const std::shared_ptr<std::condition_variable> done = builder->second.done;
    waiting_[me] = key;
    done->wait(lock);
    waiting_.erase(me);
    return Turn::Retry;
}

bool KeyedBuilds::try_claim(uint64_t key) {
    return builders_.emplace(key, Building{std::this_thread::get_id(), nullptr}).second;
}

bool KeyedBuilds::built_elsewhere(uint64_t key) const {
    auto building = builders_.find(key);
    return building != builders_.end() && building->second.builder != std::this_thread::get_id();
}

void KeyedBuilds::finish(uint64_t key) {
    auto building = builders_.find(key);
    if (building == builders_.end()) return;
    if (building->second.done) building->second.done->notify_all();
    builders_.erase(building);
}

}  // namespace CorExtract
