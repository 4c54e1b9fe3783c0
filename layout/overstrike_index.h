// Finds, among the characters placed so far on a page, the first one (in page order) that a new
// glyph overstrikes: same code point, same font, origin closer than 0.1 em in x and in y.
// Pages that fake bold by drawing each glyph twice, or that hold many thousands of glyphs,
// would make a scan of the whole page per glyph quadratic; the index keeps each lookup to the
// few characters near the origin.
// The same lookups see, at no further walk, whether two characters of one code point in any
// fonts lie near enough for the finished page's duplicate rule (python/duplicate_glyphs): a page
// where none do is spared that pass.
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
// a finite number compares the distances in page units.
bool overstrikes(const CorChar& ch, int32_t cp, uint32_t font, float x, float y, float size);

class OverstrikeIndex {
public:
    // Forgets every character; the storage of an ordinary page stays for the next one.
    void clear();
    // Records the character at line `line` of block `block`, position `index`; characters must be
    // added in page order. (The place comes as three values rather than a CorCharLocation: one
    // built just before the call is read back from memory in one piece, which waits for its
    // stores.)
    void add(const CorChar& ch, uint32_t block, uint32_t line, uint32_t index);
    // The first recorded character that the glyph overstrikes, by the rule of overstrikes().
    // Not const: the characters it needs in the grid are put there first.
    bool find_first(int32_t cp, uint32_t font, float x, float y, float size, CorCharLocation* found);
    // False only when no two recorded characters of one code point other than the space lie less
    // than a tenth of the larger one's size apart in x and in y (with a margin for rounding), so
    // that no rule of that distance can pair two of them, whatever their order. Known only for
    // characters each looked up by find_first just before being added, as placement does; one
    // added otherwise, or one whose neighbourhood is too wide to search, makes it true.
    bool may_hold_pairs() const { return pairs_possible_; }
    // Recorded characters the lookups since clear() have tested. A page's lookups test at most
    // a bounded number a character (and a floor); past that a lookup finds nothing.
    size_t tested() const { return tested_; }

private:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    // An open-addressed table of keys, each with a 32-bit value; a slot whose value is kNone is
    // free. `Place` gives a key's home slot in a table of a given size (a power of two) and the
    // size the table first grows to. No allocation per key once the table has grown; clearing
    // costs what was used.
    template <class Key, class Place>
    class ProbedTable {
    public:
        struct Slot {
            Key key = 0;
            uint32_t value = kNone;
            uint32_t tail = kNone;  // a cell's last character, where the next one is appended
        };
        void clear();
        size_t used() const { return occupied_.size(); }
        bool empty() const { return slots_.empty(); }
        // Where the key is, or the free slot where it would go; the table must not be empty.
        size_t probe(Key key) const;
        // The slot that probe() gave, or null when it is free.
        const Slot* at(size_t slot) const { return slots_[slot].value == kNone ? nullptr : &slots_[slot]; }
        const Slot* find(Key key) const { return slots_.empty() ? nullptr : at(probe(key)); }
        // The key's slot; a new one has value == kNone, for the caller to fill.
        Slot& find_or_add(Key key);

    private:
        std::vector<Slot> slots_;         // size 0 or a power of two
        std::vector<uint32_t> occupied_;  // positions in use
    };

    // Buckets by code point, whatever the font; the value is the index into buckets_.
    struct BucketPlace {
        static constexpr size_t kFirstSize = 64;
        static size_t home(uint64_t key, size_t size);
    };
    using BucketTable = ProbedTable<uint64_t, BucketPlace>;

    // The grid cells, by a 32-bit tag: its high half names a region of cells and its low half the
    // cell inside it. A tag's home slot depends on the region first, so the cells of one stretch of
    // text share a few cache lines, and on the tag alone, so the table can grow. Cells whose tags
    // are equal share a chain; lookups test every candidate exactly, so that only costs time. The
    // value is the head of the cell's chain, in the order its characters went in.
    struct CellPlace {
        static constexpr size_t kFirstSize = 256;  // a region's window of slots (three kilobytes)
        static size_t home(uint32_t tag, size_t size);
    };
    using CellTable = ProbedTable<uint32_t, CellPlace>;

    // The characters of one code point. The grid cell edge comes from the first character's
    // size; every character is on the `all` chain, for lookups the grid cannot bound, and, once a
    // lookup of the code point needs the grid, in a grid cell or, when too far out for the grid,
    // on the `far` chain.
    struct Bucket {
        double inverse_cell = 1.0;  // cells per page unit
        uint64_t salt = 0;          // mixed into its cells' tags
        float max_size = 0.0f;      // of its characters, sizes that are not finite numbers left out
        // The box of its characters' origins: a glyph far from it is the first of its kind on a
        // new line of running text.
        float min_x = 0.0f, max_x = 0.0f, min_y = 0.0f, max_y = 0.0f;
        bool any_far = false;         // a character too far out for the grid was added
        uint32_t ungridded = kNone;   // the first character, on the `all` chain, not yet in the grid
        uint32_t all_head = kNone, all_tail = kNone;
        uint32_t far_head = kNone, far_tail = kNone;
    };

    // A recorded character, by sequence number. The origin is kept here so that testing a
    // candidate reads nothing of the page.
    struct Entry {
        float x, y;
        float size;
        uint32_t font;
        uint32_t bucket;
        uint32_t next;      // in its cell's chain or in the far chain, ascending within its bucket
        uint32_t next_all;  // in its bucket's `all` chain
        CorCharLocation where;
    };

    static uint64_t bucket_key(int32_t cp);
    uint32_t bucket_of(uint64_t key) const;  // kNone when absent
    bool cell_of(const Bucket& b, double x, double y, int64_t* cx, int64_t* cy) const;
    // Puts the bucket's characters that are not yet in the grid into their cells (or far chain).
    void grid_pending(Bucket& b);
    static uint32_t cell_tag(const Bucket& b, int64_t cx, int64_t cy);
    // A bit per hashed cell of a bucket that a character was added to since clear(), set as it is
    // added: a clear bit shows the cell empty without its tag or a probe, and when every cell
    // around a glyph shows so, as for most glyphs of a page, the grid is not needed. A hash this
    // cheap (linear in the cell) is enough for a filter whose every hit is tested exactly.
    static constexpr size_t kCellBitWords = 2048;  // 2^17 bits, 16 kB
    static size_t cell_bit(const Bucket& b, int64_t cx, int64_t cy) {
        return static_cast<size_t>((static_cast<uint64_t>(cx) * 0x9E3779B97F4A7C15ull +
                                    static_cast<uint64_t>(cy) * 0xC2B2AE3D27D4EB4Full + b.salt) >> 47);
    }
    bool may_hold(const Bucket& b, int64_t cx, int64_t cy) const {
        const size_t bit = cell_bit(b, cx, cy);
        return (cell_bits_[bit >> 6] >> (bit & 63)) & 1u;
    }
    void note_cell(const Bucket& b, int64_t cx, int64_t cy) {
        const size_t bit = cell_bit(b, cx, cy);
        cell_bits_[bit >> 6] |= uint64_t{1} << (bit & 63);
    }
    bool hit(uint32_t seq, uint32_t bucket, uint32_t font, float x, float y, float size) const;
    static bool pair_near(const Entry& e, float x, float y, float size);
    // The glyph find_first looked up last, until it is added, and whether it lay near another
    // of its code point: that counts only once the glyph is added (an overstruck one is not). A
    // character added without its lookup leaves the pairs unknown.
    struct LookedUp {
        bool valid = false;
        bool near_another = false;
        int32_t cp = 0;
        uint32_t font = 0;
        float x = 0.0f, y = 0.0f, size = 0.0f;
    };
    bool pairs_possible_ = false;
    size_t tested_ = 0;
    mutable LookedUp looked_up_;

    // The buckets of code points below kDirectBuckets, nearly every glyph of Latin text, by index
    // (the bucket's index plus one, 0 when absent); the others through bucket_slots_.
    static constexpr uint64_t kDirectBuckets = 256;
    std::array<uint32_t, kDirectBuckets> direct_buckets_{};
    BucketTable bucket_slots_;
    CellTable cells_;
    std::vector<Bucket> buckets_;
    std::vector<Entry> entries_;
    std::array<uint64_t, kCellBitWords> cell_bits_{};
    // The last bucket looked up in bucket_slots_: a glyph's lookup is nearly always followed by
    // recording that glyph.
    mutable uint64_t last_key_ = 0;
    mutable uint32_t last_bucket_ = kNone;
    mutable bool last_valid_ = false;
};

}  // namespace CorExtract
