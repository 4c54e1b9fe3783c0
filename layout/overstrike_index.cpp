#include "layout/overstrike_index.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace CorExtract {

namespace {

constexpr double kTolerance = 0.1;        // em
// Widens a reach so that single-precision rounding of the distances and tolerances never loses
// a character that lies within it.
constexpr double kReachMargin = 1.001;
constexpr double kReachSlack = 1e-6;
constexpr double kCellEm = 0.5;           // grid cell edge, in em of a bucket's first character
constexpr double kMaxCellCoord = 1e15;    // keeps cell coordinates exact and inside int64
constexpr int64_t kMaxCellsPerLookup = 64;
constexpr int kRegionShift = 4;         // a region is 16 x 16 cells: some lines of text
// Storage kept for the next page: enough for ordinary pages, while one huge page does not hold
// its memory for as long as the index lives.
constexpr size_t kKeptSlots = size_t{1} << 16;
constexpr size_t kKeptEntries = size_t{1} << 16;
// The candidates a page's lookups may test: many times what any real page needs (a handful a
// glyph), while a page that heaps thousands of glyphs of one code point into one cell (a form
// painting itself, glyphs of every size around one point) would otherwise cost the square of
// their number. Past it the page's remaining glyphs are taken for overstriking none.
constexpr size_t kTestsPerEntry = 32;
constexpr size_t kTestsBase = size_t{1} << 18;

// The overstrike distance rule; the index and overstrikes() must agree to the last bit. A size
// that is not a finite number measures in page units: an infinite one (a matrix whose scale
// overflowed) would put every glyph of the page within a tenth of its em.
inline bool near_origin(float ox, float oy, float x, float y, float size) {
    const float dx = std::fabs(ox - x);
    const float dy = std::fabs(oy - y);
    if (!std::isfinite(size)) return dx < kTolerance && dy < kTolerance;
    return dx / size < kTolerance && dy / size < kTolerance;
}

// The cell coordinate of v, for |v| < kMaxCellCoord: v truncated towards zero. Truncation keeps
// the order of values as floor does, which is all that finding the cells of a reach needs (the
// two cells either side of zero are one, two cells wide), in one conversion.
inline bool cell_coord(double v, int64_t* c) {
    if (!(std::fabs(v) < kMaxCellCoord)) return false;
    *c = static_cast<int64_t>(v);
    return true;
}

inline uint64_t mix(uint64_t k) {
    k ^= k >> 33;
    k *= 0xFF51AFD7ED558CCDull;
    k ^= k >> 33;
    k *= 0xC4CEB9FE1A85EC53ull;
    k ^= k >> 33;
    return k;
}

}  // namespace

bool overstrikes(const CorChar& ch, int32_t cp, uint32_t font, float x, float y, float size) {
    return ch.cp == cp && ch.font == font && near_origin(ch.origin[0], ch.origin[1], x, y, size);
}

template <class Key, class Place>
void OverstrikeIndex::ProbedTable<Key, Place>::clear() {
    if (slots_.size() > kKeptSlots) {
        std::vector<Slot>().swap(slots_);
        std::vector<uint32_t>().swap(occupied_);
        return;
    }
    for (uint32_t i : occupied_) slots_[i] = Slot{};
    occupied_.clear();
}

template <class Key, class Place>
inline size_t OverstrikeIndex::ProbedTable<Key, Place>::probe(Key key) const {
    const size_t mask = slots_.size() - 1;
    size_t i = Place::home(key, slots_.size());
    while (slots_[i].value != kNone && slots_[i].key != key) i = (i + 1) & mask;
    return i;
}

template <class Key, class Place>
typename OverstrikeIndex::ProbedTable<Key, Place>::Slot& OverstrikeIndex::ProbedTable<Key, Place>::find_or_add(
    Key key) {
    if ((used() + 1) * 2 > slots_.size()) {
        std::vector<Slot> old(std::max<size_t>(Place::kFirstSize, slots_.size() * 2));
        old.swap(slots_);
        const size_t mask = slots_.size() - 1;
        for (uint32_t& at : occupied_) {
            const Slot& slot = old[at];
            size_t i = Place::home(slot.key, slots_.size());
            while (slots_[i].value != kNone) i = (i + 1) & mask;
            slots_[i] = slot;
            at = static_cast<uint32_t>(i);
        }
    }
    const size_t i = probe(key);
    Slot& slot = slots_[i];
    if (slot.value == kNone) {
        slot.key = key;
        occupied_.push_back(static_cast<uint32_t>(i));
    }
    return slot;
}

inline size_t OverstrikeIndex::BucketPlace::home(uint64_t key, size_t size) { return mix(key) & (size - 1); }

inline size_t OverstrikeIndex::CellPlace::home(uint32_t tag, size_t size) {
    // A region's window of kFirstSize slots, at a place picked by the region.
    const uint64_t region = static_cast<uint64_t>((tag >> 16) * 0x9E3779B1u);
    return static_cast<size_t>(region * kFirstSize + (tag & (kFirstSize - 1))) & (size - 1);
}

void OverstrikeIndex::clear() {
    if (!entries_.empty()) cell_bits_.fill(0);
    if (!buckets_.empty()) direct_buckets_.fill(0);
    bucket_slots_.clear();
    cells_.clear();
    buckets_.clear();
    pairs_possible_ = false;
    looked_up_.valid = false;
    tested_ = 0;
    if (entries_.capacity() > kKeptEntries)
        std::vector<Entry>().swap(entries_);
    else
        entries_.clear();
    last_valid_ = false;
    last_bucket_ = kNone;
}

inline uint64_t OverstrikeIndex::bucket_key(int32_t cp) { return static_cast<uint32_t>(cp); }

inline uint32_t OverstrikeIndex::bucket_of(uint64_t key) const {
    if (key < kDirectBuckets) return direct_buckets_[key] - 1u;  // kNone for 0
    if (last_valid_ && last_key_ == key) return last_bucket_;
    const BucketTable::Slot* s = bucket_slots_.find(key);
    last_key_ = key;
    last_bucket_ = s ? s->value : kNone;
    last_valid_ = true;
    return last_bucket_;
}

inline uint32_t OverstrikeIndex::cell_tag(const Bucket& b, int64_t cx, int64_t cy) {
    // The region leaves out the bucket: the glyphs of a line, whatever their code points, fall in
    // one region when their buckets' cells are alike, as in running text of one size.
    const uint64_t region = (static_cast<uint64_t>(cx >> kRegionShift) * 0x9E3779B97F4A7C15ull) ^
                            (static_cast<uint64_t>(cy >> kRegionShift) * 0xC2B2AE3D27D4EB4Full);
    const uint64_t cell =
        ((static_cast<uint64_t>(cx) * 0x9E3779B97F4A7C15ull) ^ (static_cast<uint64_t>(cy) * 0xC2B2AE3D27D4EB4Full) ^ b.salt) *
        0xBF58476D1CE4E5B9ull;
    return static_cast<uint32_t>((region >> 48) << 16 | (cell >> 48));
}

inline bool OverstrikeIndex::cell_of(const Bucket& b, double x, double y, int64_t* cx, int64_t* cy) const {
    return cell_coord(x * b.inverse_cell, cx) && cell_coord(y * b.inverse_cell, cy);
}

inline bool OverstrikeIndex::hit(uint32_t seq, uint32_t bucket, uint32_t font, float x, float y, float size) const {
    const Entry& e = entries_[seq];
    return e.bucket == bucket && e.font == font && near_origin(e.x, e.y, x, y, size);
}

// Whether e and a glyph of its code point at (x, y) lie within a tenth of the larger size of the
// two of each other, widened for rounding. `size` is a finite number: a size that is not one
// marks no other character, so e's alone counts then (passed as 0), and so does this one's alone
// when e.size is not one.
inline bool OverstrikeIndex::pair_near(const Entry& e, float x, float y, float size) {
    const float larger = std::isfinite(e.size) && e.size > size ? e.size : size;
    if (!(larger > 0.0f)) return false;  // a tolerance of 0 holds nothing
    const double reach = kTolerance * static_cast<double>(larger) * kReachMargin + kReachSlack;
    return std::fabs(static_cast<double>(e.x) - x) <= reach && std::fabs(static_cast<double>(e.y) - y) <= reach;
}

void OverstrikeIndex::add(const CorChar& ch, uint32_t block, uint32_t line, uint32_t index) {
    // A character whose origin is not finite is never overstruck: every distance to it is
    // infinite or not a number.
    const float x = ch.origin[0], y = ch.origin[1];
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    if (ch.cp != 32) {  // every character of another code point takes part in the duplicate rule
        const LookedUp& l = looked_up_;
        const bool own_lookup = l.valid && l.cp == ch.cp && l.font == ch.font && l.x == x && l.y == y &&
                                std::bit_cast<uint32_t>(l.size) == std::bit_cast<uint32_t>(ch.size);
        if (!own_lookup || l.near_another) pairs_possible_ = true;
        looked_up_.valid = false;
    }
    const uint64_t key = bucket_key(ch.cp);
    uint32_t bi = bucket_of(key);
    if (bi == kNone) {
        bi = static_cast<uint32_t>(buckets_.size());
        if (key < kDirectBuckets) {
            direct_buckets_[key] = bi + 1;
        } else {
            bucket_slots_.find_or_add(key).value = bi;
            last_bucket_ = bi;  // bucket_of left last_key_ at key
        }
        Bucket b;
        const double edge = kCellEm * static_cast<double>(ch.size);
        b.inverse_cell = (std::isfinite(edge) && edge > 1e-6) ? 1.0 / edge : 1.0;
        b.salt = mix(bi + 1ull);
        b.min_x = b.max_x = x;
        b.min_y = b.max_y = y;
        buckets_.push_back(b);
    }
    Bucket& b = buckets_[bi];
    b.min_x = std::min(b.min_x, x);
    b.max_x = std::max(b.max_x, x);
    b.min_y = std::min(b.min_y, y);
    b.max_y = std::max(b.max_y, y);
    int64_t cx, cy;
    if (cell_of(b, x, y, &cx, &cy))
        note_cell(b, cx, cy);
    else
        b.any_far = true;
    if (std::isfinite(ch.size) && ch.size > b.max_size) b.max_size = ch.size;  // it marks nothing
    const uint32_t seq = static_cast<uint32_t>(entries_.size());
    entries_.push_back(Entry{x, y, ch.size, ch.font, bi, kNone, kNone, CorCharLocation{block, line, index}});

    if (b.all_tail == kNone)
        b.all_head = seq;
    else
        entries_[b.all_tail].next_all = seq;
    b.all_tail = seq;

    if (b.ungridded == kNone) b.ungridded = seq;
}

void OverstrikeIndex::grid_pending(Bucket& b) {
    for (uint32_t seq = b.ungridded; seq != kNone; seq = entries_[seq].next_all) {
        Entry& e = entries_[seq];
        int64_t cx, cy;
        if (cell_of(b, e.x, e.y, &cx, &cy)) {
            // Appended: the characters of one bucket stay in page order along a chain.
            CellTable::Slot& cell = cells_.find_or_add(cell_tag(b, cx, cy));
            e.next = kNone;
            if (cell.value == kNone)
                cell.value = seq;
            else
                entries_[cell.tail].next = seq;
            cell.tail = seq;
        } else {
            if (b.far_tail == kNone)
                b.far_head = seq;
            else
                entries_[b.far_tail].next = seq;
            b.far_tail = seq;
        }
    }
    b.ungridded = kNone;
}

bool OverstrikeIndex::find_first(int32_t cp, uint32_t font, float x, float y, float size,
                                 CorCharLocation* found) {
    looked_up_.valid = false;
    if (!std::isfinite(x) || !std::isfinite(y)) return false;  // no distance to it is finite
    // Out of tests: not looked up, and so the pairs are not known (add() takes them as possible).
    if (tested_ > kTestsBase + kTestsPerEntry * entries_.size()) return false;
    // A space takes no part in the duplicate rule; any other glyph, once added, is paired with
    // every earlier character of its code point by this lookup.
    bool pairing = cp != 32 && !pairs_possible_;
    if (pairing) looked_up_ = LookedUp{true, false, cp, font, x, y, size};
    const uint32_t bi = bucket_of(bucket_key(cp));
    if (bi == kNone) return false;
    Bucket& b = buckets_[bi];

    // Page units within which a hit must lie, widened so that rounding never loses one; while
    // pairing, the reach of the bucket's largest size too, unless its cells are too many to look at.
    const auto widened = [](double tolerance) { return tolerance * kReachMargin + kReachSlack; };
    const double own_reach = widened(std::isfinite(size) ? kTolerance * static_cast<double>(size) : kTolerance);
    const auto cells_within = [&](double reach, int64_t* x0, int64_t* y0, int64_t* x1, int64_t* y1) {
        return std::isfinite(reach) && cell_of(b, x - reach, y - reach, x0, y0) &&
               cell_of(b, x + reach, y + reach, x1, y1) && *x1 - *x0 < kMaxCellsPerLookup &&
               *y1 - *y0 < kMaxCellsPerLookup && (*x1 - *x0 + 1) * (*y1 - *y0 + 1) <= kMaxCellsPerLookup;
    };
    // Not pairing after all: the pairs are not known, and taken as near.
    const auto give_up_pairing = [&] {
        pairing = false;
        looked_up_.near_another = true;
    };
    double reach = own_reach;
    const float pair_size = std::isfinite(size) ? size : 0.0f;
    if (pairing && b.any_far) give_up_pairing();
    if (pairing) {
        const float larger = pair_size > b.max_size ? pair_size : b.max_size;
        reach = std::max(reach, widened(kTolerance * static_cast<double>(larger)));
    }
    if (static_cast<double>(b.max_x) < x - reach || static_cast<double>(b.min_x) > x + reach ||
        static_cast<double>(b.max_y) < y - reach || static_cast<double>(b.min_y) > y + reach)
        return false;  // every character of the bucket lies farther than the reach
    int64_t x0, y0, x1, y1;
    bool bounded;
    while (true) {  // one call site: the cell range stays inline
        bounded = cells_within(reach, &x0, &y0, &x1, &y1);
        if (bounded || !pairing) break;
        give_up_pairing();
        reach = own_reach;
    }
    if (!bounded) {
        for (uint32_t seq = b.all_head; seq != kNone; seq = entries_[seq].next_all) {
            ++tested_;
            if (hit(seq, bi, font, x, y, size)) {
                *found = entries_[seq].where;
                return true;
            }
        }
        return false;
    }

    // Every cell around it empty, and none of its kind too far out for the grid: nothing near.
    bool any_cell = b.any_far;
    for (int64_t cx = x0; cx <= x1 && !any_cell; ++cx)
        for (int64_t cy = y0; cy <= y1 && !any_cell; ++cy) any_cell = may_hold(b, cx, cy);
    if (!any_cell) return false;
    grid_pending(b);
    uint32_t best = kNone;
    bool near_another = false;
    for (int64_t cx = x0; cx <= x1; ++cx) {
        for (int64_t cy = y0; cy <= y1; ++cy) {
            if (!may_hold(b, cx, cy)) continue;
            const CellTable::Slot* c = cells_.find(cell_tag(b, cx, cy));
            if (!c) continue;
            // A chain holds the characters of its bucket in page order (those of another bucket
            // whose cell's tag is the same go between them): past the best hit so far none is
            // earlier, once no pair is still looked for.
            for (uint32_t seq = c->value; seq != kNone; seq = entries_[seq].next) {
                ++tested_;
                const Entry& e = entries_[seq];
                if (e.bucket != bi) continue;
                if (seq >= best && (!pairing || near_another)) break;
                if (pairing && !near_another) near_another = pair_near(e, x, y, pair_size);
                if (seq < best && e.font == font && near_origin(e.x, e.y, x, y, size)) {
                    best = seq;
                    if (!pairing || near_another) break;
                }
            }
        }
    }
    if (pairing) looked_up_.near_another = near_another;
    for (uint32_t seq = b.far_head; seq != kNone && seq < best; seq = entries_[seq].next) {
        ++tested_;
        if (hit(seq, bi, font, x, y, size)) {
            best = seq;
            break;
        }
    }
    if (best == kNone) return false;
    *found = entries_[best].where;
    return true;
}

}  // namespace CorExtract
