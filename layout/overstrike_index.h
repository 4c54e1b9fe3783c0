// Finds, among the characters placed so far on a page, the first one (in page order) that a new
// glyph overstrikes: same code point, same font, origin closer than 0.1 em in x and in y.
// Pages that fake bold by drawing each glyph twice, or that hold many thousands of glyphs,
// would make a scan of the whole page per glyph quadratic; the index keeps each lookup to the
// few characters near the origin.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "layout/cor_page.h"

namespace CorExtract {

struct CorCharLocation {
    uint32_t block = 0;
    uint32_t line = 0;
    uint32_t index = 0;
};

// True when a glyph cp of font at (x, y) with em size `size` overstrikes ch. A size that is not
// a number compares the distances in page units.
bool overstrikes(const CorChar& ch, int32_t cp, uint32_t font, float x, float y, float size);

class OverstrikeIndex {
public:
    OverstrikeIndex() = default;
    // Copies and moves leave the font shortcut behind: it points into the source's map.
    OverstrikeIndex(const OverstrikeIndex& o) { copy_from(o); }
    OverstrikeIndex(OverstrikeIndex&& o) noexcept { take_from(o); }
    OverstrikeIndex& operator=(const OverstrikeIndex& o) {
        if (this != &o) copy_from(o);
        return *this;
    }
    OverstrikeIndex& operator=(OverstrikeIndex&& o) noexcept {
        if (this != &o) take_from(o);
        return *this;
    }

    void clear();
    // Records the character at `where`; characters must be added in page order.
    void add(const CorChar& ch, CorCharLocation where);
    // The first recorded character that the glyph overstrikes, by the rule of overstrikes().
    bool find_first(const std::vector<CorBlock>& blocks, int32_t cp, uint32_t font, float x, float y,
                    float size, CorCharLocation* found) const;

private:
    struct Bucket {
        double cell = 1.0;  // grid cell edge in page units, from the first character's size
        uint64_t id = 0;    // distinguishes this bucket's cells in the page-wide cell table
        std::vector<uint32_t> far;  // origins too far out for the grid
        std::vector<uint32_t> all;  // every finite origin, for lookups the grid cannot bound
    };

    // The grid cells of every bucket in one open-addressed table: per occupied cell the first
    // and last sequence number of a chain through next_, in ascending order. Characters whose
    // cell keys collide share a chain; lookups test every candidate exactly, so that only costs
    // time. No allocation per character or per cell.
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    struct CellSlot {
        uint64_t key = 0;
        uint32_t head = kNone;  // kNone: free slot
        uint32_t tail = kNone;
    };
    const CellSlot* find_cell(uint64_t key) const;
    void append_to_cell(uint64_t key, uint32_t seq);

    using CodeBuckets = std::unordered_map<int32_t, Bucket>;

    void copy_from(const OverstrikeIndex& o);
    void take_from(OverstrikeIndex& o) noexcept;

    // The buckets of one font; null when absent and not `create`. Consecutive glyphs nearly
    // always share a font, so the last font's buckets are kept at hand rather than hashing its
    // id for every glyph.
    CodeBuckets* font_buckets(uint32_t font, bool create) const;
    bool cell_of(const Bucket& b, double x, double y, int64_t* cx, int64_t* cy) const;
    static uint64_t cell_key(int64_t cx, int64_t cy);

    mutable std::unordered_map<uint32_t, CodeBuckets> fonts_;
    uint64_t buckets_made_ = 0;
    std::vector<CellSlot> cells_;   // size 0 or a power of two
    size_t cells_used_ = 0;
    std::vector<uint32_t> next_;    // by sequence number: the next one in its cell, or kNone
    mutable uint32_t last_font_ = 0;
    mutable CodeBuckets* last_buckets_ = nullptr;  // fonts_[last_font_]; elements never move
    std::vector<CorCharLocation> where_;  // by sequence number
};

}  // namespace CorExtract
