#include "python/duplicate_glyphs.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

namespace CorExtract {

namespace {

struct Candidate {
    float x, y, size;
};

// The pairs of candidates the rule may test on a page: many times what any real page needs, while
// a page that heaps thousands of glyphs of one code point into one neighbourhood would otherwise
// cost the square of their number. Past it no more glyphs are marked.
constexpr size_t kTestsPerCandidate = 32;
constexpr size_t kTestsBase = size_t{1} << 18;

// The rule's tolerance around a candidate: a tenth of its size. A size that is not a finite
// number holds nothing: an infinite one (a matrix whose scale overflowed) would take every later
// glyph of its code point anywhere on the page for a copy of it.
float tolerance_of(float size) {
    const float t = 0.1f * size;
    return std::isfinite(t) && t > 0.0f ? t : 0.0f;
}

// Whether `later` is a copy of `earlier`, whose tolerance is t: less than t apart in x and in y,
// and of a size within a factor of ten of the earlier one's. A glyph ten times larger or smaller
// at that place is another glyph; and one of a huge size (a text matrix whose scale blew up, an
// invisible glyph a million units tall) would otherwise take every glyph of its code point in its
// reach, the whole page, for copies of it.
bool copy_of(const Candidate& earlier, const Candidate& later, float t) {
    constexpr float kSizes = 10.0f;
    return std::fabs(earlier.x - later.x) < t && std::fabs(earlier.y - later.y) < t &&
           !(later.size > kSizes * earlier.size) && !(kSizes * later.size < earlier.size);
}

// A glyph's first character speaks for the glyph: the others of one glyph share its place and go
// with it, so that characters of one glyph are never taken for a glyph drawn twice.
bool is_candidate(const CorChar& c) { return c.cp != 32 && !c.synthetic && !c.continuation; }

// The finite candidates of one code point sorted along one axis, to find those whose coordinate
// lies in a window.
class AxisIndex {
public:
    AxisIndex(const std::vector<Candidate>& cands, const std::vector<uint32_t>& finite, float Candidate::* axis)
        : cands_(cands), axis_(axis), order_(finite) {
        std::sort(order_.begin(), order_.end(), [&](uint32_t a, uint32_t b) {
            return cands_[a].*axis_ < cands_[b].*axis_ || (cands_[a].*axis_ == cands_[b].*axis_ && a < b);
        });
    }

    // The candidates whose coordinate lies in [lo, hi], as a range of `order`.
    std::pair<size_t, size_t> window(double lo, double hi) const {
        auto first = std::lower_bound(order_.begin(), order_.end(), lo, [&](uint32_t k, double v) {
            return static_cast<double>(cands_[k].*axis_) < v;
        });
        auto last = std::upper_bound(first, order_.end(), hi, [&](double v, uint32_t k) {
            return v < static_cast<double>(cands_[k].*axis_);
        });
        return {static_cast<size_t>(first - order_.begin()), static_cast<size_t>(last - order_.begin())};
    }

    uint32_t operator[](size_t k) const { return order_[k]; }

private:
    const std::vector<Candidate>& cands_;
    float Candidate::* axis_;
    std::vector<uint32_t> order_;
};

// Marks every candidate that is a copy of an earlier unmarked candidate (copy_of). Only equal
// code points can match, so each code point's candidates are handled alone; inside a group they
// are visited in page order, as a pairwise scan would, but only the candidates near the earlier
// one along x, or along y when fewer lie near it there (a column of equal glyphs shares x, a row
// shares y), are looked at. The window [v - 2t, v + 2t] (in double) holds every coordinate for
// which the single-precision test |v_i - v_j| < t can hold; the test itself decides.
// Returns whether it marked anything. Each pair looked at takes one of `tests_left`.
bool mark_group(const std::vector<Candidate>& cands, const std::vector<uint32_t>& group, std::vector<bool>& marked,
                size_t& tests_left) {
    std::vector<uint32_t> finite;
    finite.reserve(group.size());
    for (uint32_t k : group) {
        // A non-finite position never lies within tolerance of anything.
        if (std::isfinite(cands[k].x) && std::isfinite(cands[k].y)) finite.push_back(k);
    }
    if (finite.size() < 2) return false;
    bool any = false;
    const AxisIndex by_x(cands, finite, &Candidate::x);
    const AxisIndex by_y(cands, finite, &Candidate::y);
    for (uint32_t i : finite) {
        if (marked[i]) continue;
        const Candidate& ci = cands[i];
        const float t = tolerance_of(ci.size);
        if (!(t > 0.0f)) continue;
        const double reach = 2.0 * static_cast<double>(t);
        const auto wx = by_x.window(ci.x - reach, ci.x + reach);
        const auto wy = by_y.window(ci.y - reach, ci.y + reach);
        const bool use_x = wx.second - wx.first <= wy.second - wy.first;
        const AxisIndex& axis = use_x ? by_x : by_y;
        const auto w = use_x ? wx : wy;
        for (size_t k = w.first; k < w.second; ++k) {
            if (tests_left == 0) return any;
            --tests_left;
            const uint32_t j = axis[k];
            if (j <= i || marked[j]) continue;
            const Candidate& cj = cands[j];
            if (copy_of(ci, cj, t)) {
                marked[j] = true;
                any = true;
            }
        }
    }
    return any;
}

bool only_spaces(const CorLine& line) {
    return std::none_of(line.chars.begin(), line.chars.end(), is_candidate);
}

// Whether a group of equal code points may hold a pair that mark_group would mark: two
// candidates less than the group's largest tolerance apart in x and in y. Swept along x over the
// group sorted by x, so that a page without overstruck glyphs costs one sort and a look at each
// candidate's few neighbours; `sorted` is the group's finite candidates ordered by x. A sweep that
// runs long (a column of equal glyphs sharing x) answers true and leaves the decision to
// mark_group, whose windows bound that case.
bool may_overlap(const std::vector<Candidate>& cands, const std::vector<uint32_t>& sorted) {
    float tmax = 0.0f;
    for (uint32_t k : sorted) tmax = std::max(tmax, tolerance_of(cands[k].size));
    if (!(tmax > 0.0f)) return false;  // no candidate can mark another
    const double reach = 2.0 * static_cast<double>(tmax);
    size_t budget = 16 * sorted.size() + 256;
    for (size_t a = 0; a < sorted.size(); ++a) {
        const Candidate& ca = cands[sorted[a]];
        for (size_t b = a + 1; b < sorted.size(); ++b) {
            const Candidate& cb = cands[sorted[b]];
            if (static_cast<double>(cb.x) - static_cast<double>(ca.x) > reach) break;
            if (budget-- == 0) return true;
            if (std::fabs(static_cast<double>(cb.y) - static_cast<double>(ca.y)) <= reach) return true;
        }
    }
    return false;
}

uint32_t ordered_x(float x) {
    // -0 and +0 compare equal as floats; adding +0 makes their bits equal too.
    const auto bits = std::bit_cast<uint32_t>(x + 0.0f);
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

// Two sort keys as one integer that sorts by the first, then the second.
uint64_t pack(uint32_t high, uint32_t low) { return uint64_t{high} << 32 | low; }

// Code points below this are grouped by counting, the others by one sort of the rest.
constexpr int32_t kCountedCodePoints = 0x800;

// Hands each group of equal code points with more than one member, ordered by x and then page
// order, to `visit`. Groups are formed by counting code points before anything is sorted, so that
// the sorts are of small groups of single integers rather than of the whole page.
template <class Visit>
void for_each_code_point_group(const std::vector<Candidate>& cands, const std::vector<int32_t>& cp_of,
                               const std::vector<uint32_t>& finite, Visit visit) {
    std::vector<uint32_t> start(static_cast<size_t>(kCountedCodePoints) + 1, 0);
    std::vector<uint32_t> rare;
    for (uint32_t k : finite) {
        const int32_t cp = cp_of[k];
        if (cp >= 0 && cp < kCountedCodePoints)
            ++start[static_cast<size_t>(cp) + 1];
        else
            rare.push_back(k);
    }
    for (size_t c = 1; c < start.size(); ++c) start[c] += start[c - 1];
    std::vector<uint32_t> grouped(start.back());  // page order inside each code point
    std::vector<uint32_t> next(start.begin(), start.end() - 1);
    for (uint32_t k : finite) {
        const int32_t cp = cp_of[k];
        if (cp >= 0 && cp < kCountedCodePoints) grouped[next[static_cast<size_t>(cp)]++] = k;
    }
    std::vector<uint64_t> keys;
    std::vector<uint32_t> sorted;
    auto visit_sorted = [&] {
        std::sort(keys.begin(), keys.end());
        sorted.clear();
        for (uint64_t key : keys) sorted.push_back(static_cast<uint32_t>(key));
        visit(sorted);
    };
    for (size_t c = 0; c + 1 < start.size(); ++c) {
        if (start[c + 1] - start[c] < 2) continue;
        // x in the high half, the index in the low half: equal x keep page order.
        keys.clear();
        for (uint32_t g = start[c]; g < start[c + 1]; ++g)
            keys.push_back(pack(ordered_x(cands[grouped[g]].x), grouped[g]));
        visit_sorted();
    }
    if (rare.size() < 2) return;
    std::vector<std::pair<uint64_t, uint32_t>> by_cp;  // (code point, x) key and index
    by_cp.reserve(rare.size());
    for (uint32_t k : rare)
        by_cp.emplace_back(pack(static_cast<uint32_t>(cp_of[k]) ^ 0x80000000u, ordered_x(cands[k].x)), k);
    std::sort(by_cp.begin(), by_cp.end());
    for (size_t first = 0; first < by_cp.size();) {
        size_t last = first + 1;
        while (last < by_cp.size() && cp_of[by_cp[last].second] == cp_of[by_cp[first].second]) ++last;
        if (last - first > 1) {
            sorted.clear();
            for (size_t k = first; k < last; ++k) sorted.push_back(by_cp[k].second);
            visit(sorted);
        }
        first = last;
    }
}

// Keeps only the candidates that take part in a pair the rule would test true: an earlier and a
// later candidate of one code point, the later a copy of the earlier (copy_of).
// Such pairs are found through a grid whose edge is ten times the page's largest tolerance:
// each candidate goes on the chain of its own cell, and looks for its partners on its own cell's
// chain and on those of the neighbours whose side it lies within a tolerance of, which most
// candidates lie within of no side. Cells and code points hashed together pick a chain, and every
// candidate on a chain is tested exactly. On an ordinary page none are kept and nothing is
// sorted. A candidate that is dropped is in no such pair, so it can neither mark nor be marked,
// and the marks of the rest are the same as with it.
// Returns false, keeping everything, when no grid can hold the page, or when the chains walked
// take all of `tests_left` (one a candidate looked at).
bool keep_possible_matches(const std::vector<Candidate>& cands, const std::vector<int32_t>& cp_of,
                           std::vector<uint32_t>& finite, size_t& tests_left) {
    float tmax = 0.0f;
    for (uint32_t k : finite) tmax = std::max(tmax, tolerance_of(cands[k].size));
    if (!(tmax > 0.0f)) {  // no candidate can mark another
        finite.clear();
        return true;
    }
    constexpr double kEdgeInTolerances = 10.0;
    // A pair lies less than a tenth of an edge apart along each axis; the margin is another
    // hundredth of an edge, far more than the rounding of the coordinates and of the test.
    constexpr double kNearSide = 1.0 / kEdgeInTolerances + 0.01;
    const double inverse_edge = 1.0 / (kEdgeInTolerances * static_cast<double>(tmax));
    if (!(std::isfinite(inverse_edge) && inverse_edge > 0.0)) return false;
    constexpr double kMaxCell = 1e9;  // grid coordinates far inside the precision of a double, and int32
    struct Placed {
        int32_t cx, cy;
        int8_t dx, dy;  // towards the neighbour whose side is near along each axis, else 0
    };
    std::vector<Placed> placed(finite.size());
    for (size_t n = 0; n < finite.size(); ++n) {
        const double gx = static_cast<double>(cands[finite[n]].x) * inverse_edge;
        const double gy = static_cast<double>(cands[finite[n]].y) * inverse_edge;
        if (!(std::fabs(gx) < kMaxCell && std::fabs(gy) < kMaxCell)) return false;
        // floor() without a library call: the values are well inside int32.
        auto cx = static_cast<int32_t>(gx), cy = static_cast<int32_t>(gy);
        if (static_cast<double>(cx) > gx) --cx;
        if (static_cast<double>(cy) > gy) --cy;
        const double fx = gx - cx, fy = gy - cy;
        const auto side = [](double f) -> int8_t { return f < kNearSide ? -1 : f > 1.0 - kNearSide ? 1 : 0; };
        placed[n] = Placed{cx, cy, side(fx), side(fy)};
    }
    constexpr uint32_t kEnd = 0xFFFFFFFFu;
    int shift = 58;  // chains: a power of two, at least twice the candidates
    while ((size_t{1} << (64 - shift)) < 2 * finite.size()) --shift;
    std::vector<uint32_t> head(size_t{1} << (64 - shift), kEnd);
    std::vector<uint32_t> next(finite.size(), kEnd);
    auto cp_part = [&](size_t n) {
        return static_cast<uint64_t>(static_cast<uint32_t>(cp_of[finite[n]])) * 0x165667B19E3779F9ull;
    };
    auto chain_of = [&](uint64_t cp_mix, int32_t cx, int32_t cy) {
        const uint64_t k = (static_cast<uint64_t>(static_cast<uint32_t>(cx)) * 0x9E3779B97F4A7C15ull) ^
                           (static_cast<uint64_t>(static_cast<uint32_t>(cy)) * 0xC2B2AE3D27D4EB4Full) ^ cp_mix;
        return static_cast<size_t>((k * 0xBF58476D1CE4E5B9ull) >> shift);
    };
    // The rule's own test, with the earlier candidate's tolerance.
    auto pair = [&](size_t a, size_t b) {
        const uint32_t i = std::min(finite[a], finite[b]), j = std::max(finite[a], finite[b]);
        return copy_of(cands[i], cands[j], tolerance_of(cands[i].size));
    };
    // Each pair is found once, by the later of the two in this order, from the chains of those
    // placed before it.
    std::vector<uint8_t> keep(finite.size(), 0);
    size_t kept = 0;
    for (size_t n = 0; n < finite.size(); ++n) {
        const Placed& p = placed[n];
        const uint64_t cp_mix = cp_part(n);
        const size_t own = chain_of(cp_mix, p.cx, p.cy);
        const auto visit = [&](size_t c) {
            for (uint32_t m = head[c]; m != kEnd && tests_left != 0; m = next[m]) {
                --tests_left;
                if (cp_of[finite[m]] != cp_of[finite[n]] || !pair(n, m)) continue;
                keep[n] = 1;
                keep[m] = 1;
            }
        };
        visit(own);
        if (p.dx != 0) visit(chain_of(cp_mix, p.cx + p.dx, p.cy));
        if (p.dy != 0) visit(chain_of(cp_mix, p.cx, p.cy + p.dy));
        if (p.dx != 0 && p.dy != 0) visit(chain_of(cp_mix, p.cx + p.dx, p.cy + p.dy));
        if (tests_left == 0) return false;
        next[n] = head[own];
        head[own] = static_cast<uint32_t>(n);
    }
    for (size_t n = 0; n < finite.size(); ++n)
        if (keep[n]) finite[kept++] = finite[n];
    finite.resize(kept);
    return true;
}

}  // namespace

bool remove_duplicate_glyphs(CorPage& page) {
    if (!page.may_hold_duplicate_glyphs) return false;
    size_t chars = 0;
    for (const CorBlock& block : page.blocks)
        for (const CorLine& line : block.lines) chars += line.chars.size();
    std::vector<Candidate> cands;
    std::vector<int32_t> cp_of;     // of each candidate
    std::vector<uint32_t> finite;   // candidates with a finite position
    cands.reserve(chars);
    cp_of.reserve(chars);
    finite.reserve(chars);
    for (const CorBlock& block : page.blocks) {
        if (block.type != kCorBlockText) continue;
        for (const CorLine& line : block.lines) {
            for (const CorChar& ch : line.chars) {
                if (!is_candidate(ch)) continue;
                const auto index = static_cast<uint32_t>(cands.size());
                cands.push_back(Candidate{ch.origin[0], ch.origin[1], ch.size});
                cp_of.push_back(ch.cp);
                // A non-finite position never lies within tolerance of anything.
                if (std::isfinite(ch.origin[0]) && std::isfinite(ch.origin[1])) finite.push_back(index);
            }
        }
    }
    if (finite.size() < 2) return false;
    // The filter and the marking each have the page's tests: a filter that runs out keeps every
    // candidate, and the marking decides.
    const size_t tests = kTestsBase + kTestsPerCandidate * finite.size();
    size_t tests_left = tests;
    if (keep_possible_matches(cands, cp_of, finite, tests_left) && finite.size() < 2) return false;
    tests_left = tests;
    std::vector<bool> marked(cands.size(), false);
    bool any_marked = false;
    std::vector<uint32_t> page_order;
    for_each_code_point_group(cands, cp_of, finite, [&](const std::vector<uint32_t>& sorted) {
        if (!may_overlap(cands, sorted)) return;
        page_order = sorted;
        std::sort(page_order.begin(), page_order.end());
        if (mark_group(cands, page_order, marked, tests_left)) any_marked = true;
    });
    if (!any_marked) return false;

    // The candidates were listed in this same walk order, so one running index finds each
    // character's mark.
    std::unordered_set<uint32_t> dropped_glyphs;
    size_t k = 0;
    for (const CorBlock& block : page.blocks) {
        if (block.type != kCorBlockText) continue;
        for (const CorLine& line : block.lines)
            for (const CorChar& ch : line.chars)
                if (is_candidate(ch) && marked[k++]) dropped_glyphs.insert(ch.glyph);
    }
    k = 0;
    for (CorBlock& block : page.blocks) {
        if (block.type != kCorBlockText) continue;
        for (CorLine& line : block.lines) {
            size_t kept = 0;
            for (size_t c = 0; c < line.chars.size(); ++c) {
                const CorChar& ch = line.chars[c];
                const bool drop = is_candidate(ch) ? marked[k++] : ch.continuation && dropped_glyphs.count(ch.glyph) != 0;
                if (drop) continue;
                if (kept != c) line.chars[kept] = std::move(line.chars[c]);
                ++kept;
            }
            line.chars.resize(kept);
        }
    }
    for (CorBlock& block : page.blocks) {
        if (block.type != kCorBlockText) continue;
        block.lines.erase(std::remove_if(block.lines.begin(), block.lines.end(), only_spaces), block.lines.end());
    }
    page.blocks.erase(std::remove_if(page.blocks.begin(), page.blocks.end(),
                                     [](const CorBlock& b) { return b.type == kCorBlockText && b.lines.empty(); }),
                      page.blocks.end());
    return true;
}

}  // namespace CorExtract
