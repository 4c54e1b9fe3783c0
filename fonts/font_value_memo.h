// Font values a thread has seen stored in its document's caches, kept by the thread and read
// again without the caches' lock, while the thread holds a KeptFontValues. A stored value is final
// but for one accessor that replaces a Unicode map (patch_font_unicode_map_lazily), which counts
// its replacements: a thread forgets what it kept when the count has changed since.
// Workers reading the pages of one document asked the locked caches a hundred times a page and
// more (every kind of value of every font on the page, to see whether the page is ready and again
// for its maps); with eight of them they slept on the lock and woke each other more than they read.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "document/cor_pdf_document.h"
#include "document/keyed_builds.h"
#include "fonts/font_value_cache.h"

namespace CorExtract {

// While one lives, this thread keeps the font values it meets; when the last one ends, the thread
// lets go of what it kept, so that no value outlives the reading it was kept for. An all-pages
// worker holds one for its share of the call.
class KeptFontValues {
public:
    KeptFontValues();
    ~KeptFontValues();
    KeptFontValues(const KeptFontValues&) = delete;
    KeptFontValues& operator=(const KeptFontValues&) = delete;
};

// Whether this thread keeps the font values it meets (holds a KeptFontValues).
bool keeping_font_values();

// What this thread kept of the value of `key` (font_build_key) for `doc`; null if nothing.
const std::shared_ptr<const void>* remembered_font_value(const CorPdfDocument& doc, uint64_t key);
// Keeps `value` for this thread: a value stored in one of doc's font caches when its count of
// replacements was `replaced` (both read under doc.font_cache_mutex).
void remember_font_value(const CorPdfDocument& doc, uint64_t replaced, uint64_t key,
                         std::shared_ptr<const void> value);

template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};

// A font value as the memo keeps it: shared values as they are, others as a copy.
template <class Value>
std::shared_ptr<const void> kept_font_value(const Value& value) {
    if constexpr (IsSharedPtr<Value>::value) return value;
    else return std::make_shared<const Value>(value);
}

template <class Value>
Value kept_font_value_of(const std::shared_ptr<const void>& kept) {
    if constexpr (IsSharedPtr<Value>::value) return std::static_pointer_cast<typename Value::element_type>(kept);
    else return *static_cast<const Value*>(kept.get());
}

// The value of font (or CMap stream) `num` of `kind`, built once into `cache` (one of doc's font
// caches, see build_once) or as this thread kept it; a value the build leaves stored is kept for
// the next time.
template <class Map, class Build, class Publish>
typename Map::mapped_type font_value_once(CorPdfDocument& doc, FontValueKind kind, int num, Map& cache,
                                          Build&& build, Publish&& publish, WaitForBuild wait) {
    using Value = typename Map::mapped_type;
    const uint64_t key = font_build_key(kind, num);
    if (const auto* kept = remembered_font_value(doc, key)) return kept_font_value_of<Value>(*kept);
    Value value = build_once(doc.font_builds, doc.font_cache_mutex, cache, key, num, std::forward<Build>(build),
                             std::forward<Publish>(publish), wait);
    if (!keeping_font_values()) return value;
    std::shared_ptr<const void> stored_value;
    uint64_t replaced = 0;
    {
        std::lock_guard<std::mutex> lock(doc.font_cache_mutex);
        auto stored = cache.find(num);
        if (stored == cache.end()) return value;
        stored_value = kept_font_value(stored->second);
        replaced = doc.font_values_replaced.load(std::memory_order_relaxed);
    }
    remember_font_value(doc, replaced, key, std::move(stored_value));
    return value;
}

template <class Map, class Build>
typename Map::mapped_type font_value_once(CorPdfDocument& doc, FontValueKind kind, int num, Map& cache,
                                          Build&& build, WaitForBuild wait) {
    return font_value_once(
        doc, kind, num, cache, std::forward<Build>(build), [](const typename Map::mapped_type&) { return true; },
        wait);
}

}  // namespace CorExtract
