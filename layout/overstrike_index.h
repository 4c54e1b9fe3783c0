// Finds, among the characters placed so far on a page, the first one (in page order) that a new
// glyph overstrikes: same code point, same font, origin closer than 0.1 em in x and in y.
// Pages that fake bold by drawing each glyph twice, or that hold many thousands of glyphs,
// would make a scan of the whole page per glyph quadratic; the index keeps each lookup to the
// few characters near the origin.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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
    // Forgets every character; the storage of an ordinary page stays for the next one.
    void clear();
    // Records the character at `where`; characters must be added in page order.
    void add(const CorChar& ch, CorCharLocation where);
    // The first recorded character that the glyph overstrikes, by the rule of overstrikes().
    bool find_first(int32_t cp, uint32_t font, float x, float y, float size, CorCharLocation* found) const;

private:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    // One open-addressed table of 64-bit keys, each with a 32-bit value; a free slot has
    // first == kNone. No allocation per key once the table has grown.
    struct Slot {
        uint64_t key = 0;
        uint32_t first = kNone;
    };
    class SlotTable {
    public:
        void clear();
        size_t used() const { return occupied_.size(); }
        const Slot* find(uint64_t key) const;
        // The key's slot; a new one has first == kNone, for the caller to fill.
        Slot& find_or_add(uint64_t key);

    private:
        size_t probe(uint64_t key) const;

        std::vector<Slot> slots_;         // size 0 or a power of two
        std::vector<uint32_t> occupied_;  // positions in use, so that clearing costs what was used
    };

    // The grid cells, by a 32-bit tag: its high half names a region of cells and its low half the
    // cell inside it. A tag's home slot depends on the region first, so the cells of one stretch of
    // text share a few cache lines, and on the tag alone, so the table can grow. Cells whose tags
    // are equal share a chain; lookups test every candidate exactly, so that only costs time.
    struct Cell {
        uint32_t tag = 0;
        uint32_t newest = kNone;  // head of its chain, newest first; kNone: a free slot
    };
    class CellTable {
    public:
        void clear();
        size_t used() const { return occupied_.size(); }
        bool empty() const { return slots_.empty(); }
        // Where the tag is, or the free slot where it would go; the table must not be empty.
        size_t probe(uint32_t tag) const;
        // The slot that probe() gave, or null when it is free.
        const Cell* at(size_t slot) const { return slots_[slot].newest == kNone ? nullptr : &slots_[slot]; }
        const Cell* find(uint32_t tag) const { return slots_.empty() ? nullptr : at(probe(tag)); }
        // The tag's slot; a new one has newest == kNone, for the caller to fill.
        Cell& find_or_add(uint32_t tag);
        // find_or_add for a slot that probe() gave while used() has not changed since; null
        // when the table would have to grow first.
        Cell* add_at(size_t slot, uint32_t tag);

    private:
        size_t home(uint32_t tag) const;

        std::vector<Cell> slots_;         // size 0 or a power of two
        std::vector<uint32_t> occupied_;  // positions in use, so that clearing costs what was used
    };

    // The characters of one font and code point. The grid cell edge comes from the first
    // character's size; every character is on the `all` chain, for lookups the grid cannot
    // bound, and in a grid cell or, when too far out for the grid, on the `far` chain.
    struct Bucket {
        double inverse_cell = 1.0;  // cells per page unit
        uint64_t salt = 0;          // mixed into its cells' tags
        uint32_t all_head = kNone, all_tail = kNone;
        uint32_t far_head = kNone, far_tail = kNone;
    };

    // A recorded character, by sequence number. The origin is kept here so that testing a
    // candidate reads nothing of the page.
    struct Entry {
        float x, y;
        uint32_t bucket;
        uint32_t next;      // in its cell's chain, descending, or in the far chain, ascending
        uint32_t next_all;  // in its bucket's `all` chain
        CorCharLocation where;
    };

    static uint64_t bucket_key(int32_t cp, uint32_t font);
    uint32_t bucket_of(uint64_t key) const;  // kNone when absent
    bool cell_of(const Bucket& b, double x, double y, int64_t* cx, int64_t* cy) const;
    static uint32_t cell_tag(const Bucket& b, int64_t cx, int64_t cy);
    // A bit per hashed cell tag that was ever added since clear(): a clear bit spares the probe of
    // a cell that holds nothing, as most cells around a glyph do.
    static constexpr size_t kCellBitWords = 1024;
    static size_t cell_bit(uint32_t tag) { return static_cast<size_t>((tag * 0xD6E8FEB86659FD93ull) >> 48); }
    bool may_hold(uint32_t tag) const { return (cell_bits_[cell_bit(tag) >> 6] >> (cell_bit(tag) & 63)) & 1u; }
    void note_cell(uint32_t tag) { cell_bits_[cell_bit(tag) >> 6] |= uint64_t{1} << (cell_bit(tag) & 63); }
    bool hit(uint32_t seq, uint32_t bucket, float x, float y, float size) const;

    SlotTable bucket_slots_;  // bucket key -> index into buckets_ (first)
    CellTable cells_;
    std::vector<Bucket> buckets_;
    std::vector<Entry> entries_;
    std::array<uint64_t, kCellBitWords> cell_bits_{};
    // A glyph's lookup is nearly always followed by recording that glyph: the last bucket looked
    // up, and where the glyph's own cell is or would go, spare the second search.
    mutable uint64_t last_key_ = 0;
    mutable uint32_t last_bucket_ = kNone;
    mutable bool last_valid_ = false;
    struct OwnCell {
        bool valid = false;
        uint32_t bucket = 0;
        float x = 0.0f, y = 0.0f;
        uint32_t tag = 0;
        size_t slot = 0;
        size_t cells_used = 0;
    };
    mutable OwnCell own_cell_;
};

}  // namespace CorExtract
