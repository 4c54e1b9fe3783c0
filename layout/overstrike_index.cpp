#include "layout/overstrike_index.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace CorExtract {

namespace {

constexpr double kTolerance = 0.1;        // em
constexpr double kMaxCellCoord = 1e15;    // keeps cell coordinates exact and inside int64
constexpr int64_t kMaxCellsPerLookup = 64;

const CorChar& char_at(const std::vector<CorBlock>& blocks, CorCharLocation at) {
    return blocks[at.block].lines[at.line].chars[at.index];
}

}  // namespace

bool overstrikes(const CorChar& ch, int32_t cp, uint32_t font, float x, float y, float size) {
    if (ch.cp != cp || ch.font != font) return false;
    const float dx = std::fabs(ch.origin[0] - x);
    const float dy = std::fabs(ch.origin[1] - y);
    if (std::isnan(size)) return dx < kTolerance && dy < kTolerance;
    return dx / size < kTolerance && dy / size < kTolerance;
}

void OverstrikeIndex::clear() {
    fonts_.clear();
    last_font_ = 0;
    last_buckets_ = nullptr;
    buckets_made_ = 0;
    cells_.clear();
    cells_used_ = 0;
    next_.clear();
    where_.clear();
}

void OverstrikeIndex::copy_from(const OverstrikeIndex& o) {
    fonts_ = o.fonts_;
    last_font_ = 0;
    last_buckets_ = nullptr;
    buckets_made_ = o.buckets_made_;
    cells_ = o.cells_;
    cells_used_ = o.cells_used_;
    next_ = o.next_;
    where_ = o.where_;
}

void OverstrikeIndex::take_from(OverstrikeIndex& o) noexcept {
    fonts_ = std::move(o.fonts_);
    last_font_ = 0;
    last_buckets_ = nullptr;
    buckets_made_ = o.buckets_made_;
    cells_ = std::move(o.cells_);
    cells_used_ = o.cells_used_;
    next_ = std::move(o.next_);
    where_ = std::move(o.where_);
    o.clear();
}

namespace {

uint64_t mix(uint64_t k) {
    k ^= k >> 33;
    k *= 0xFF51AFD7ED558CCDull;
    k ^= k >> 33;
    k *= 0xC4CEB9FE1A85EC53ull;
    k ^= k >> 33;
    return k;
}

}  // namespace

const OverstrikeIndex::CellSlot* OverstrikeIndex::find_cell(uint64_t key) const {
    if (cells_.empty()) return nullptr;
    const size_t mask = cells_.size() - 1;
    for (size_t i = mix(key) & mask;; i = (i + 1) & mask) {
        const CellSlot& slot = cells_[i];
        if (slot.head == kNone) return nullptr;
        if (slot.key == key) return &slot;
    }
}

void OverstrikeIndex::append_to_cell(uint64_t key, uint32_t seq) {
    if ((cells_used_ + 1) * 2 > cells_.size()) {
        std::vector<CellSlot> old(std::max<size_t>(64, cells_.size() * 2));
        old.swap(cells_);
        const size_t mask = cells_.size() - 1;
        for (const CellSlot& slot : old) {
            if (slot.head == kNone) continue;
            size_t i = mix(slot.key) & mask;
            while (cells_[i].head != kNone) i = (i + 1) & mask;
            cells_[i] = slot;
        }
    }
    const size_t mask = cells_.size() - 1;
    for (size_t i = mix(key) & mask;; i = (i + 1) & mask) {
        CellSlot& slot = cells_[i];
        if (slot.head == kNone) {
            slot = CellSlot{key, seq, seq};
            ++cells_used_;
            return;
        }
        if (slot.key == key) {
            next_[slot.tail] = seq;
            slot.tail = seq;
            return;
        }
    }
}

OverstrikeIndex::CodeBuckets* OverstrikeIndex::font_buckets(uint32_t font, bool create) const {
    if (last_buckets_ && last_font_ == font) return last_buckets_;
    CodeBuckets* found = nullptr;
    if (create) {
        found = &fonts_[font];
    } else {
        auto it = fonts_.find(font);
        if (it == fonts_.end()) return nullptr;
        found = &it->second;
    }
    last_font_ = font;
    last_buckets_ = found;
    return found;
}

uint64_t OverstrikeIndex::cell_key(int64_t cx, int64_t cy) {
    // Distinct cells may share a key; lookups test every candidate exactly, so that only costs time.
    return static_cast<uint64_t>(cx) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(cy);
}

bool OverstrikeIndex::cell_of(const Bucket& b, double x, double y, int64_t* cx, int64_t* cy) const {
    const double fx = std::floor(x / b.cell), fy = std::floor(y / b.cell);
    if (!(std::fabs(fx) < kMaxCellCoord) || !(std::fabs(fy) < kMaxCellCoord)) return false;
    *cx = static_cast<int64_t>(fx);
    *cy = static_cast<int64_t>(fy);
    return true;
}

void OverstrikeIndex::add(const CorChar& ch, CorCharLocation where) {
    const uint32_t seq = static_cast<uint32_t>(where_.size());
    where_.push_back(where);
    next_.push_back(kNone);
    // A character whose origin is not finite is never overstruck: every distance to it is
    // infinite or not a number.
    if (!std::isfinite(ch.origin[0]) || !std::isfinite(ch.origin[1])) return;
    auto [it, fresh] = font_buckets(ch.font, true)->try_emplace(ch.cp);
    Bucket& b = it->second;
    if (fresh) {
        const double edge = 2.0 * kTolerance * static_cast<double>(ch.size);
        b.cell = (std::isfinite(edge) && edge > 1e-6) ? edge : 1.0;
        b.id = ++buckets_made_;
    }
    b.all.push_back(seq);
    int64_t cx, cy;
    if (cell_of(b, ch.origin[0], ch.origin[1], &cx, &cy))
        append_to_cell(cell_key(cx, cy) ^ mix(b.id), seq);
    else
        b.far.push_back(seq);
}

bool OverstrikeIndex::find_first(const std::vector<CorBlock>& blocks, int32_t cp, uint32_t font, float x,
                                 float y, float size, CorCharLocation* found) const {
    if (!std::isfinite(x) || !std::isfinite(y)) return false;  // no distance to it is finite
    const CodeBuckets* codes = font_buckets(font, false);
    if (!codes) return false;
    auto it = codes->find(cp);
    if (it == codes->end()) return false;
    const Bucket& b = it->second;

    const auto hit = [&](uint32_t seq) { return overstrikes(char_at(blocks, where_[seq]), cp, font, x, y, size); };
    const auto scan_all = [&]() {
        for (uint32_t seq : b.all) {
            if (hit(seq)) {
                *found = where_[seq];
                return true;
            }
        }
        return false;
    };

    // Page units within which a hit must lie, widened so that rounding never loses one.
    const double reach = (std::isnan(size) ? kTolerance : kTolerance * static_cast<double>(size)) * 1.001 + 1e-6;
    int64_t x0, y0, x1, y1;
    if (!std::isfinite(reach) || !cell_of(b, x - reach, y - reach, &x0, &y0) ||
        !cell_of(b, x + reach, y + reach, &x1, &y1) || x1 - x0 >= kMaxCellsPerLookup ||
        y1 - y0 >= kMaxCellsPerLookup || (x1 - x0 + 1) * (y1 - y0 + 1) > kMaxCellsPerLookup)
        return scan_all();

    uint32_t best = std::numeric_limits<uint32_t>::max();
    for (int64_t cx = x0; cx <= x1; ++cx) {
        for (int64_t cy = y0; cy <= y1; ++cy) {
            const CellSlot* c = find_cell(cell_key(cx, cy) ^ mix(b.id));
            if (!c) continue;
            for (uint32_t seq = c->head; seq != kNone; seq = next_[seq]) {
                if (seq >= best) break;
                if (hit(seq)) {
                    best = seq;
                    break;
                }
            }
        }
    }
    for (uint32_t seq : b.far) {
        if (seq >= best) break;
        if (hit(seq)) {
            best = seq;
            break;
        }
    }
    if (best == std::numeric_limits<uint32_t>::max()) return false;
    *found = where_[best];
    return true;
}

}  // namespace CorExtract
