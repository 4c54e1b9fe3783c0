#include "fonts/predefined_cmap.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "document/shared_apart.h"
#include "fonts/builtin_cmap.h"

namespace CorExtract {

namespace {

std::mutex& cache_mutex() {
    static std::mutex m;
    return m;
}

// Base records first, so the named CMap's own runs land on top. Bases form short chains
// (a vertical CMap on its horizontal one on a related encoding); the depth is bounded anyway.
void add_runs(const PredefinedCMapRecord& cmap, std::unordered_map<uint32_t, uint32_t>& out, int depth) {
    if (depth > 8) return;
    if (cmap.base)
        if (const PredefinedCMapRecord* base = find_predefined_cmap(cmap.base)) add_runs(*base, out, depth + 1);
    for (int i = 0; i < cmap.run_count; ++i) {
        const PredefinedCidRun& r = cmap.runs[i];
        for (uint64_t c = r.low; c <= r.high; ++c) out[static_cast<uint32_t>(c)] = r.first + static_cast<uint32_t>(c - r.low);
    }
}

}  // namespace

const PredefinedCMapRecord* find_predefined_cmap(std::string_view name) {
    const PredefinedCMapRecord* begin = kPredefinedCMaps;
    const PredefinedCMapRecord* end = kPredefinedCMaps + kPredefinedCMapCount;
    const PredefinedCMapRecord* hit = std::lower_bound(
        begin, end, name, [](const PredefinedCMapRecord& r, std::string_view n) { return std::string_view(r.name) < n; });
    return hit != end && std::string_view(hit->name) == name ? hit : nullptr;
}

const std::unordered_map<uint32_t, uint32_t>& predefined_cmap_cids(const PredefinedCMapRecord& cmap) {
    static std::map<const PredefinedCMapRecord*, std::unique_ptr<const std::unordered_map<uint32_t, uint32_t>>> cache;
    std::lock_guard<std::mutex> lock(cache_mutex());
    auto& slot = cache[&cmap];
    if (!slot) {
        auto cids = std::make_unique<std::unordered_map<uint32_t, uint32_t>>();
        add_runs(cmap, *cids, 0);
        slot = std::move(cids);
    }
    return *slot;
}

const FontUnicodeMap& predefined_cmap_unicode(const PredefinedCMapRecord& cmap) {
    return *shared_predefined_cmap_unicode(cmap);  // the cache keeps the map
}

std::shared_ptr<const FontUnicodeMap> shared_predefined_cmap_unicode(const PredefinedCMapRecord& cmap) {
    // Apart from its count of owners: fonts read it as their own on every thread.
    static std::map<const PredefinedCMapRecord*, std::shared_ptr<const FontUnicodeMap>> cache;
    const std::unordered_map<uint32_t, uint32_t>& cids = predefined_cmap_cids(cmap);
    const FontUnicodeMap& cid_text = load_collection_unicode_cmap(cmap.collection);
    std::lock_guard<std::mutex> lock(cache_mutex());
    auto& slot = cache[&cmap];
    if (!slot) {
        FontUnicodeMap text;
        text.reserve(cids.size());
        for (const auto& [code, cid] : cids) {
            auto hit = cid_text.find(static_cast<int>(cid));
            // A code the CMap maps to a CID without known text is a glyph with no character, not
            // its code's value read as a code point.
            if (hit != cid_text.end() && !hit->second.empty()) text[static_cast<int>(code)] = hit->second;
            else text[static_cast<int>(code)] = {0xFFFD};
        }
        slot = make_shared_apart(std::move(text));
    }
    return slot;
}

std::vector<CorCodeSpaceRange> predefined_cmap_codespaces(const PredefinedCMapRecord& cmap) {
    std::vector<CorCodeSpaceRange> out;
    for (int i = 0; i < cmap.codespace_count; ++i) {
        const PredefinedCodeSpace& s = cmap.codespaces[i];
        if (s.nbytes > 0) out.push_back(CorCodeSpaceRange{s.nbytes, s.low, s.high});
    }
    std::sort(out.begin(), out.end(), [](const CorCodeSpaceRange& a, const CorCodeSpaceRange& b) {
        if (a.nbytes != b.nbytes) return a.nbytes > b.nbytes;
        if (a.low != b.low) return a.low < b.low;
        return a.high < b.high;
    });
    return out;
}

}  // namespace CorExtract
