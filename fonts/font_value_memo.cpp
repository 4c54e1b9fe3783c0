#include "fonts/font_value_memo.h"

#include <new>
#include <unordered_map>

namespace CorExtract {

namespace {

// A hostile file's thousands of fonts are read from the locked caches beyond this many values.
constexpr size_t kMaxRemembered = size_t{1} << 14;

struct Memo {
    int keeping = 0;      // KeptFontValues alive on the thread
    uint64_t serial = 0;  // no document has serial 0
    uint64_t replaced = 0;
    std::unordered_map<uint64_t, std::shared_ptr<const void>> values;
};

thread_local Memo memo;

bool memo_is_of(const CorPdfDocument& doc) {
    return memo.serial == doc.serial && memo.replaced == doc.font_values_replaced.load(std::memory_order_acquire);
}

}  // namespace

KeptFontValues::KeptFontValues() { ++memo.keeping; }

KeptFontValues::~KeptFontValues() {
    if (--memo.keeping > 0) return;
    memo.values.clear();
    memo.serial = 0;
}

bool keeping_font_values() { return memo.keeping > 0; }

const std::shared_ptr<const void>* remembered_font_value(const CorPdfDocument& doc, uint64_t key) {
    if (!memo_is_of(doc)) return nullptr;
    auto kept = memo.values.find(key);
    return kept == memo.values.end() ? nullptr : &kept->second;
}

void remember_font_value(const CorPdfDocument& doc, uint64_t replaced, uint64_t key,
                         std::shared_ptr<const void> value) {
    if (memo.keeping == 0) return;
    if (memo.serial != doc.serial || memo.replaced < replaced) {
        memo.values.clear();
        memo.serial = doc.serial;
        memo.replaced = replaced;
    }
    if (memo.replaced != replaced) return;  // read before a replacement this thread knows of
    if (memo.values.size() >= kMaxRemembered) return;
    try {
        memo.values.emplace(key, std::move(value));
    } catch (const std::bad_alloc&) {
        // Not kept: the next request reads the cache under its lock, as before.
    }
}

}  // namespace CorExtract
