/*
 * Sorts ranges by code length into arrays with running maxima, so a lookup is one binary search.
 * For each first byte it also records the shortest multi-byte length that byte can begin. Finished
 * indexes are cached per thread by the range vector's address.
 */
#include "layout/codespace_index.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>

namespace CorExtract {

CodespaceIndex::CodespaceIndex(const std::vector<CorCodeSpaceRange>& ranges) {
    std::array<std::vector<std::pair<uint32_t, uint32_t>>, kMaxCodeBytes + 1> by_length;
    for (const CorCodeSpaceRange& r : ranges) {
        max_nbytes_ = std::max(max_nbytes_, r.nbytes);
        if (r.nbytes >= 1 && r.nbytes <= kMaxCodeBytes && r.low <= r.high) by_length[r.nbytes].emplace_back(r.low, r.high);
    }
    // The first bytes each length spans, longest first, so that the shortest is left.
    for (int k = kMaxCodeBytes; k >= 2; --k) {
        // Slot 256 takes the -1 of ranges ending at 0xFF. Low 0x8140 and high 0x9FFC mark 0x81 and
        // 0xA0, so bytes 0x81 to 0x9F get 2.
        std::array<int, 257> starts{};
        for (const auto& [low, high] : by_length[k]) {
            // A larger high would index past starts; four bytes are exempt since a shift by 32 is
            // undefined.
            if (k < kMaxCodeBytes && high >> (8 * k) != 0) continue;  // no range of k bytes
            ++starts[low >> (8 * (k - 1))];
            --starts[(high >> (8 * (k - 1))) + 1];
        }
        int open = 0;
        for (size_t b = 0; b < 256; ++b)
            if ((open += starts[b]) > 0) partial_[b] = static_cast<uint8_t>(k);
    }
    for (int k = 1; k <= kMaxCodeBytes; ++k) {
        auto& list = by_length[k];
        std::sort(list.begin(), list.end());
        Group& g = groups_[k];
        g.lows.reserve(list.size());
        g.max_high.reserve(list.size());
        uint32_t highest = 0;
        for (const auto& [low, high] : list) {
            highest = g.lows.empty() ? high : std::max(highest, high);
            g.lows.push_back(low);
            g.max_high.push_back(highest);
        }
    }
}

bool CodespaceIndex::contains(int nbytes, uint32_t value) const {
    if (nbytes < 1 || nbytes > kMaxCodeBytes) return false;
    const Group& g = groups_[nbytes];
    const auto it = std::upper_bound(g.lows.begin(), g.lows.end(), value);
    if (it == g.lows.begin()) return false;
    // With ranges 10-100 and 20-30, value 50 stops at low 20, whose running maximum 100 reveals
    // the earlier range.
    return g.max_high[static_cast<size_t>(it - g.lows.begin()) - 1] >= value;
}

namespace {

thread_local std::unordered_map<const void*, std::unique_ptr<CodespaceIndex>> index_cache;

}  // namespace

const CodespaceIndex& codespace_index_for(const std::vector<CorCodeSpaceRange>& ranges) {
    // Only the address is the key, so contents changed before a clear keep getting the old index.
    std::unique_ptr<CodespaceIndex>& slot = index_cache[&ranges];
    if (!slot) slot = std::make_unique<CodespaceIndex>(ranges);
    return *slot;
}

void clear_codespace_index_cache() { index_cache.clear(); }

}  // namespace CorExtract
