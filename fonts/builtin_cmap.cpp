#include "fonts/builtin_cmap.h"

#include <mutex>
#include <unordered_map>

#include "document/shared_apart.h"
#include "fonts/unicode_scalar.h"

namespace CorExtract {

namespace {

const BuiltinCMapRange kIdentityRange[] = {{0, 0xFFFF, 0}};
const BuiltinCMap kIdentityH = {"Identity-H", nullptr, 1, kIdentityRange, 0, nullptr, 0, nullptr, 0, nullptr};

struct NamedCMap {
    const char* name;
    const BuiltinCMap* record;  // null: known name that loads nothing
};

// The Uni* CMaps map Unicode to CIDs, the reverse of what every caller reads a loaded map as
// (code -> text), so they load nothing. Identity-V only adds vertical writing to Identity-H and
// carries no mappings of its own.
const NamedCMap kBuiltinCMapTable[] = {
    {"Adobe-CNS1-UCS2", &kBuiltinCMapAdobeCNS1UCS2},
    {"Adobe-GB1-UCS2", &kBuiltinCMapAdobeGB1UCS2},
    {"Adobe-Japan1-UCS2", &kBuiltinCMapAdobeJapan1UCS2},
    {"Adobe-Korea1-UCS2", &kBuiltinCMapAdobeKorea1UCS2},
    {"Identity-H", &kIdentityH},
    {"Identity-V", nullptr},
    {"TrueType-UCS2", &kBuiltinCMapTrueTypeUCS2},
    {"UniCNS-UCS2-H", nullptr},
    {"UniCNS-UCS2-V", nullptr},
    {"UniCNS-UTF16-H", nullptr},
    {"UniCNS-UTF16-V", nullptr},
    {"UniGB-UCS2-H", nullptr},
    {"UniGB-UCS2-V", nullptr},
    {"UniGB-UTF16-H", nullptr},
    {"UniGB-UTF16-V", nullptr},
    {"UniJIS-UCS2-H", nullptr},
    {"UniJIS-UCS2-V", nullptr},
    {"UniJIS-UCS2-HW-H", nullptr},
    {"UniJIS-UCS2-HW-V", nullptr},
    {"UniJIS-UTF16-H", nullptr},
    {"UniJIS-UTF16-V", nullptr},
    {"UniKS-UCS2-H", nullptr},
    {"UniKS-UCS2-V", nullptr},
    {"UniKS-UTF16-H", nullptr},
    {"UniKS-UTF16-V", nullptr},
};

const FontUnicodeMap& empty_system_map() {
    static const FontUnicodeMap empty;
    return empty;
}

const FontUnicodeMap& empty_collection_map() {
    static const FontUnicodeMap empty;
    return empty;
}

void add_ranges(const BuiltinCMapRange* ranges, int count, FontUnicodeMap& out) {
    for (int i = 0; i < count; ++i) {
        const BuiltinCMapRange& r = ranges[i];
        if (r.high < r.low) continue;
        for (uint64_t c = r.low; c <= r.high; ++c) {
            if (c > INT32_MAX) break;
            long long v = static_cast<long long>(r.first) + static_cast<long long>(c - r.low);
            if (is_storable_code_point(v)) out[static_cast<int>(c)] = {static_cast<int>(v)};
        }
    }
}

}  // namespace

FontUnicodeMap convert_builtin_cmap(const BuiltinCMap& record) {
    FontUnicodeMap out;
    add_ranges(record.ranges, record.range_count, out);
    add_ranges(record.xranges, record.xrange_count, out);
    for (int i = 0; i < record.mrange_count; ++i) {
        const BuiltinCMapMRange& m = record.mranges[i];
        if (m.code < 0 || m.index < 0 || m.index >= record.dictionary_length) continue;
        int n = record.dictionary[m.index];
        if (n < 1 || static_cast<long long>(m.index) + 1 + n > record.dictionary_length) continue;
        std::vector<int> seq;
        for (int k = 0; k < n; ++k) {
            int cp = record.dictionary[m.index + 1 + k];
            if (is_storable_code_point(cp)) seq.push_back(cp);
        }
        if (!seq.empty()) out[m.code] = std::move(seq);
    }
    return out;
}

std::shared_ptr<const FontUnicodeMap> shared_system_unicode_cmap(const std::string& name) {
    // Documents on different threads share this cache, and their own locks do not serialise
    // each other; a new map is built under the lock so every caller sees it complete. The maps
    // are kept for the life of the process, apart from their counts of owners: fonts read them
    // as their own on every thread.
    static std::mutex cache_mutex;
    static std::unordered_map<std::string, std::shared_ptr<const FontUnicodeMap>> cache;

    std::lock_guard<std::mutex> lock(cache_mutex);
    auto hit = cache.find(name);
    if (hit != cache.end()) return hit->second;

    const NamedCMap* entry = nullptr;
    for (const NamedCMap& e : kBuiltinCMapTable) {
        if (name == e.name) {
            entry = &e;
            break;
        }
    }
    if (entry == nullptr || entry->record == nullptr) return nullptr;
    FontUnicodeMap built = convert_builtin_cmap(*entry->record);
    if (built.empty()) return nullptr;
    return cache.emplace(name, make_shared_apart(std::move(built))).first->second;
}

const FontUnicodeMap& load_system_unicode_cmap_by_name(const std::string& name) {
    const std::shared_ptr<const FontUnicodeMap> map = shared_system_unicode_cmap(name);
    return map ? *map : empty_system_map();  // the cache keeps the map
}

std::shared_ptr<const FontUnicodeMap> shared_collection_unicode_cmap(const std::string& collection) {
    const char* cmap = nullptr;
    if (collection == "Adobe-CNS1") cmap = "Adobe-CNS1-UCS2";
    else if (collection == "Adobe-GB1") cmap = "Adobe-GB1-UCS2";
    else if (collection == "Adobe-Japan1") cmap = "Adobe-Japan1-UCS2";
    else if (collection == "Adobe-Japan2") cmap = "Adobe-Japan1-UCS2";
    else if (collection == "Adobe-Korea1") cmap = "Adobe-Korea1-UCS2";
    return cmap == nullptr ? nullptr : shared_system_unicode_cmap(cmap);
}

const FontUnicodeMap& load_collection_unicode_cmap(const std::string& collection) {
    const std::shared_ptr<const FontUnicodeMap> map = shared_collection_unicode_cmap(collection);
    return map ? *map : empty_collection_map();  // the cache keeps the map
}

}  // namespace CorExtract
