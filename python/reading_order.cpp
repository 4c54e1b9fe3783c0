#include "python/reading_order.h"

#include <algorithm>
#include <cmath>

namespace CorExtract {

namespace {

// The two values the order compares, taken from the block's box in the displayed page. y1 of a
// top-down box is its bottom edge; rounding it to an even number puts blocks whose bottoms are
// about one unit apart on the same row.
struct OrderKey {
    float row;
    float left;
};

OrderKey order_key(const PageMatrix& m, const CorBlock& block) {
    const Rect r = transform_rect(block.bbox, m);
    return OrderKey{2.0f * std::round(0.5f * r.y1), r.x0};
}

bool key_less(const OrderKey& a, const OrderKey& b) {
    if (a.row != b.row) return a.row < b.row;
    return a.left < b.left;
}

// Sorting by keys computed once per block gives the same order as comparing the mapped boxes on
// every comparison, without mapping each box O(log n) times.
template <typename Item, typename BlockOf>
void stable_sort_by_key(const PageMatrix& m, std::vector<Item>& items, BlockOf block_of) {
    std::vector<std::pair<OrderKey, Item>> keyed;
    keyed.reserve(items.size());
    for (const Item& item : items) keyed.emplace_back(order_key(m, *block_of(item)), item);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return key_less(a.first, b.first); });
    for (size_t i = 0; i < items.size(); ++i) items[i] = keyed[i].second;
}

}  // namespace

bool reading_order_less(const PageMatrix& m, const CorBlock* a, const CorBlock* b) {
    return key_less(order_key(m, *a), order_key(m, *b));
}

void sort_reading_order(const PageMatrix& m, std::vector<const CorBlock*>& blocks) {
    stable_sort_by_key(m, blocks, [](const CorBlock* b) { return b; });
}

void sort_reading_order(const PageMatrix& m, std::vector<std::pair<const CorBlock*, size_t>>& blocks) {
    stable_sort_by_key(m, blocks, [](const std::pair<const CorBlock*, size_t>& p) { return p.first; });
}

std::vector<const CorBlock*> ordered_blocks(const CorPage& page, const PageMatrix& m, bool sort) {
    std::vector<const CorBlock*> blocks;
    blocks.reserve(page.blocks.size());
    for (const CorBlock& b : page.blocks) blocks.push_back(&b);
    if (sort) sort_reading_order(m, blocks);
    return blocks;
}

}  // namespace CorExtract
