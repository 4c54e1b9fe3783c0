// The objects a document has read, and the stream dictionaries it peeked at, for every page
// thread to share. Split by object number into shards that each have their own lock: with one
// lock for the document, each object a thread stored on a cold document held off the readers
// of every other thread, and page threads spent their first pages queueing there.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "document/cor_pdf_object.h"

namespace CorExtract {

class ObjectCache {
public:
    // The object stored for num, or null.
    std::shared_ptr<const CorPdfObject> find(int num) const {
        const Shard& s = shard(num);
        std::shared_lock<std::shared_mutex> lock(s.mutex);
        auto it = s.objects.find(num);
        return it == s.objects.end() ? nullptr : it->second;
    }
    size_t count(int num) const { return find(num) ? 1 : 0; }
    // Stores (or replaces) the object of num.
    void store(int num, std::shared_ptr<const CorPdfObject> object) {
        Shard& s = shard(num);
        std::unique_lock<std::shared_mutex> lock(s.mutex);
        s.objects[num] = std::move(object);
    }

    // A stream dictionary peeked at, with whether the stream has data. False, and nothing given,
    // when none was peeked at or the whole object was read meanwhile (readers take that instead).
    bool find_peeked(int num, std::string& dict, bool& has_data) const {
        const Shard& s = shard(num);
        std::shared_lock<std::shared_mutex> lock(s.mutex);
        if (s.objects.count(num)) return false;
        auto it = s.peeked.find(num);
        if (it == s.peeked.end()) return false;
        dict = it->second.first;
        has_data = it->second.second;
        return true;
    }
    void store_peeked(int num, const std::string& dict, bool has_data) {
        Shard& s = shard(num);
        std::unique_lock<std::shared_mutex> lock(s.mutex);
        s.peeked.emplace(num, std::make_pair(dict, has_data));
    }
    size_t peeked_count(int num) const {
        const Shard& s = shard(num);
        std::shared_lock<std::shared_mutex> lock(s.mutex);
        return s.peeked.count(num);
    }

    // Forgets every object and peeked dictionary.
    void clear() {
        for (Shard& s : shards_) {
            std::unique_lock<std::shared_mutex> lock(s.mutex);
            s.objects.clear();
            s.peeked.clear();
        }
    }

private:
    static constexpr size_t kShards = 64;
    struct alignas(64) Shard {
        mutable std::shared_mutex mutex;
        std::unordered_map<int, std::shared_ptr<const CorPdfObject>> objects;
        std::unordered_map<int, std::pair<std::string, bool>> peeked;
    };
    // Neighbouring numbers go to different shards: a page's objects are often numbered together.
    Shard& shard(int num) { return shards_[static_cast<unsigned>(num) % kShards]; }
    const Shard& shard(int num) const { return shards_[static_cast<unsigned>(num) % kShards]; }

    std::array<Shard, kShards> shards_;
};

}  // namespace CorExtract
