// Closing a page: final boxes, the hyphen mark of the last line, and reading order for lines
// that hold right-to-left text.
#include <algorithm>
#include <cmath>
#include <limits>

#include "layout/bidi.h"
#include "layout/cor_text_extractor.h"
#include "layout/mark_bases.h"
#include "layout/ucdn.h"

namespace CorExtract {

namespace {

bool is_rtl_class(int cls) {
    return cls == UCDN_BIDI_CLASS_R || cls == UCDN_BIDI_CLASS_AL || cls == UCDN_BIDI_CLASS_RLE ||
           cls == UCDN_BIDI_CLASS_RLO;
}

// Right-to-left code points begin with the Hebrew block at U+0590: the text before it needs no
// class lookup.
bool is_rtl_code(int32_t cp) {
    if (cp >= 0 && cp < 0x590) return false;
    return is_rtl_class(ucdn_get_bidi_class(static_cast<uint32_t>(cp)));
}

// Reverses every maximal run of characters for which in_run holds.
template <typename Pred>
void reverse_runs(std::vector<CorChar>& chars, Pred in_run) {
    size_t i = 0;
    while (i < chars.size()) {
        if (!in_run(chars[i])) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < chars.size() && in_run(chars[j])) ++j;
        std::reverse(chars.begin() + static_cast<std::ptrdiff_t>(i), chars.begin() + static_cast<std::ptrdiff_t>(j));
        i = j;
    }
}

// Sort key for position order: the middle of the glyph, so that a glyph kerned over another
// (a space taken back by TJ under the letter beside it) sorts to the side it mostly lies on. A
// coordinate that is not a number sorts last so that the ordering stays strict and weak.
float position_key(const CorChar& ch) {
    const float x = 0.5f * (ch.quad[kQuadLlX] + ch.quad[kQuadLrX]);
    return std::isnan(x) ? std::numeric_limits<float>::infinity() : x;
}

// Sorts the line into position order, resolves its levels and reverses its right-to-left runs.
// A glyph and the characters attached to it move as one unit: their code points stay in their
// logical order whatever the direction (a lam-alef ligature stays lam, alef).
void reorder_line(CorLine& line) {
    // A space that the next glyph is drawn over (taken back by TJ at the start of a piece drawn
    // in visual order) leaves no gap: it is no word space, and sorting would put it inside a word.
    const auto covered_space = [&](size_t i) {
        if (line.chars[i].cp != 32 || line.chars[i].synthetic || i + 1 >= line.chars.size()) return false;
        const CorQuad& s = line.chars[i].quad;
        const CorQuad& g = line.chars[i + 1].quad;
        if (line.chars[i + 1].cp == 32) return false;
        const float mid = 0.5f * (s[kQuadLlX] + s[kQuadLrX]);
        return std::min(g[kQuadLlX], g[kQuadLrX]) < mid && mid < std::max(g[kQuadLlX], g[kQuadLrX]);
    };
    size_t kept = 0;
    for (size_t i = 0; i < line.chars.size(); ++i)
        if (!covered_space(i)) {
            if (kept != i) line.chars[kept] = std::move(line.chars[i]);
            ++kept;
        }
    line.chars.resize(kept);
    const size_t n = line.chars.size();
    std::vector<size_t> unit_of(n);
    std::vector<size_t> unit_start;  // index of each unit's first character
    for (size_t i = 0; i < n; ++i) {
        if (i == 0 || !is_attached(line.chars[i])) unit_start.push_back(i);
        unit_of[i] = unit_start.size() - 1;
    }
    std::vector<size_t> units(unit_start.size());
    for (size_t u = 0; u < units.size(); ++u) units[u] = u;
    std::stable_sort(units.begin(), units.end(), [&](size_t p, size_t q) {
        return position_key(line.chars[unit_start[p]]) < position_key(line.chars[unit_start[q]]);
    });
    std::vector<CorChar> sorted;
    sorted.reserve(n);
    std::vector<size_t> sorted_unit;
    sorted_unit.reserve(n);
    for (const size_t u : units) {
        const size_t end = u + 1 < unit_start.size() ? unit_start[u + 1] : n;
        for (size_t i = unit_start[u]; i < end; ++i) {
            sorted.push_back(std::move(line.chars[i]));
            sorted_unit.push_back(u);
        }
    }
    line.chars = std::move(sorted);

    std::vector<uint32_t> text(n);
    for (size_t i = 0; i < n; ++i) text[i] = static_cast<uint32_t>(line.chars[i].cp);
    CorTextExtractor::BidiLevelTarget target{text.data(), &line.chars};
    cv_bidi_direction direction = 3;
    cv_bidi_fragment_text(nullptr, text.data(), n, &direction, &CorTextExtractor::set_char_bidi_levels, &target, 0);

    // Rule L2 over positions, so that each unit can be put back in its own order afterwards.
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    int max_level = 0;
    for (const CorChar& ch : line.chars) max_level = std::max(max_level, ch.bidi);
    for (int level = max_level; level >= 1; --level) {
        size_t i = 0;
        while (i < n) {
            if (line.chars[order[i]].bidi < level) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < n && line.chars[order[j]].bidi >= level) ++j;
            std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i),
                         order.begin() + static_cast<std::ptrdiff_t>(j));
            i = j;
        }
    }
    for (size_t i = 0; i < n;) {
        size_t j = i + 1;
        while (j < n && sorted_unit[order[j]] == sorted_unit[order[i]]) ++j;
        std::sort(order.begin() + static_cast<std::ptrdiff_t>(i), order.begin() + static_cast<std::ptrdiff_t>(j));
        i = j;
    }
    std::vector<CorChar> reordered;
    reordered.reserve(n);
    for (const size_t k : order) reordered.push_back(std::move(line.chars[k]));
    line.chars = std::move(reordered);
}

// The box of the characters' corners as min and max taken corner after corner, in order, make it.
// Without a value that is not a number among them, taking each character's corners together
// first makes the same box (min and max keep the first of equal values either way, so even the
// sign of a zero is the same) with a far shorter chain of steps that wait on each other; with
// one, the order decides which values are passed over, so the corners go one at a time. (A sum
// of the corners is not a number when one of them is not, and at times when none is, as for
// infinities of both signs: those take the slow way for nothing.)
Rect corner_box(const std::vector<CorChar>& chars) {
    Rect box;
    bool first = true;
    const auto take = [&](float x0, float y0, float x1, float y1) {
        if (first) {
            box = Rect{x0, y0, x1, y1};
            first = false;
            return;
        }
        box.x0 = std::min(box.x0, x0);
        box.y0 = std::min(box.y0, y0);
        box.x1 = std::max(box.x1, x1);
        box.y1 = std::max(box.y1, y1);
    };
    for (const CorChar& ch : chars) {
        const CorQuad& q = ch.quad;
        const float sum = ((q[0] + q[1]) + (q[2] + q[3])) + ((q[4] + q[5]) + (q[6] + q[7]));
        if (std::isnan(sum)) {
            box = Rect{};
            first = true;
            for (const CorChar& c : chars)
                for (int p = 0; p < 4; ++p) take(c.quad[2 * p], c.quad[2 * p + 1], c.quad[2 * p], c.quad[2 * p + 1]);
            return box;
        }
        take(std::min(std::min(q[kQuadUlX], q[kQuadUrX]), std::min(q[kQuadLlX], q[kQuadLrX])),
             std::min(std::min(q[kQuadUlY], q[kQuadUrY]), std::min(q[kQuadLlY], q[kQuadLrY])),
             std::max(std::max(q[kQuadUlX], q[kQuadUrX]), std::max(q[kQuadLlX], q[kQuadLrX])),
             std::max(std::max(q[kQuadUlY], q[kQuadUrY]), std::max(q[kQuadLlY], q[kQuadLrY])));
    }
    return box;
}

void finish_line(CorLine& line) {
    attach_marks_to_bases(line);
    line.bbox = corner_box(line.chars);
    int rtl = 0;
    bool visual = false;
    for (const CorChar& ch : line.chars) {
        if (is_rtl_code(ch.cp)) ++rtl;
        visual |= ch.bidi == 3;
    }
    if (rtl > 0)
        reorder_line(line);
    else if (visual)
        reverse_runs(line.chars, [](const CorChar& ch) { return ch.bidi == 3; });
}

// Placement marks right-to-left characters (and what follows them through neutrals), so lines
// without a mark are passed over before any class lookup.
bool holds_rtl(const CorLine& line) {
    bool marked = false;
    for (const CorChar& ch : line.chars) marked |= ch.bidi != 0;
    if (!marked) return false;
    for (const CorChar& ch : line.chars)
        if (is_rtl_code(ch.cp)) return true;
    return false;
}

// The line's extent along its direction, over its characters' corners.
void extent_along(const CorLine& line, float& lo, float& hi, size_t& lo_char, size_t& hi_char) {
    lo = std::numeric_limits<float>::infinity();
    hi = -std::numeric_limits<float>::infinity();
    lo_char = hi_char = 0;
    for (size_t i = 0; i < line.chars.size(); ++i) {
        const CorQuad& q = line.chars[i].quad;
        for (int p = 0; p < 4; ++p) {
            const float t = q[2 * p] * line.dir[0] + q[2 * p + 1] * line.dir[1];
            if (t < lo) {
                lo = t;
                lo_char = i;
            }
            if (t > hi) {
                hi = t;
                hi_char = i;
            }
        }
    }
}

// Right-to-left text is often drawn as pieces in reading order, each piece in visual order:
// a number or a bracketed group in a Hebrew sentence starts left of everything drawn before it,
// which placement takes for a new line. A line that continues the one before it on the same
// baseline, ending where that one begins, is put back into it; reordering then sorts the
// pieces by position.
void join_rtl_pieces(std::vector<CorLine>& lines, std::ptrdiff_t& last_line_index) {
    if (lines.empty()) return;
    // What the joining needs of a line, kept up to date as pieces are appended, so that a line
    // drawn as many pieces costs one pass over each piece.
    struct Extent {
        bool rtl = false;
        float lo = 0.0f, hi = 0.0f;
        size_t lo_char = 0, hi_char = 0;
    };
    const auto extent_of = [](const CorLine& line) {
        Extent x;
        x.rtl = holds_rtl(line);
        if (x.rtl) extent_along(line, x.lo, x.hi, x.lo_char, x.hi_char);
        return x;
    };
    size_t kept = 0;  // the line that pieces are joined into
    Extent cur = extent_of(lines[0]);
    std::ptrdiff_t new_last = last_line_index == 0 ? 0 : -1;
    for (size_t i = 1; i < lines.size(); ++i) {
        CorLine& prev = lines[kept];
        CorLine& next = lines[i];
        const Extent nx = extent_of(next);
        bool join = false;
        float gap = 0.0f;
        if ((cur.rtl || nx.rtl) && !prev.chars.empty() && !next.chars.empty() && prev.wmode == next.wmode &&
            prev.dir[0] * next.dir[0] + prev.dir[1] * next.dir[1] >= 0.999f) {
            Extent px = cur, ny = nx;
            if (!px.rtl) extent_along(prev, px.lo, px.hi, px.lo_char, px.hi_char);
            if (!ny.rtl) extent_along(next, ny.lo, ny.hi, ny.lo_char, ny.hi_char);
            cur = px;
            const float size = next.chars.front().size;
            const auto across = [&](const CorChar& ch) {
                return ch.origin[1] * prev.dir[0] - ch.origin[0] * prev.dir[1];
            };
            gap = (px.lo - ny.hi) / size;
            join = size > 0.0f && std::fabs(across(prev.chars.front()) - across(next.chars.front())) / size < 0.2f &&
                   gap > -0.15f && gap < 0.8f;
            if (join) {
                if (gap > 0.15f && prev.chars[px.lo_char].cp != 32 && next.chars[ny.hi_char].cp != 32) {
                    CorChar space = next.chars[ny.hi_char];
                    space.cp = 32;
                    space.synthetic = true;
                    space.wide_gap = gap > 0.3f;
                    const CorQuad& a = space.quad;
                    const CorQuad& b = prev.chars[px.lo_char].quad;
                    space.quad = CorQuad{a[kQuadUrX], a[kQuadUrY], b[kQuadUlX], b[kQuadUlY],
                                         a[kQuadLrX], a[kQuadLrY], b[kQuadLlX], b[kQuadLlY]};
                    space.origin = {a[kQuadLrX], a[kQuadLrY]};
                    prev.chars.push_back(std::move(space));
                }
                const size_t offset = prev.chars.size();
                for (CorChar& ch : next.chars) prev.chars.push_back(std::move(ch));
                prev.hyphenated = next.hyphenated;
                cur.rtl = cur.rtl || ny.rtl;
                if (ny.lo < cur.lo) {
                    cur.lo = ny.lo;
                    cur.lo_char = offset + ny.lo_char;
                }
                if (ny.hi > cur.hi) {
                    cur.hi = ny.hi;
                    cur.hi_char = offset + ny.hi_char;
                }
            }
        }
        if (!join) {
            ++kept;
            if (kept != i) lines[kept] = std::move(lines[i]);
            cur = nx;
        }
        if (static_cast<std::ptrdiff_t>(i) == last_line_index) new_last = static_cast<std::ptrdiff_t>(kept);
    }
    lines.resize(kept + 1);
    if (last_line_index >= 0) last_line_index = new_last;
}

}  // namespace

void CorTextExtractor::set_char_bidi_levels(const uint32_t* run, size_t length, int level, int, void* user) {
    auto* target = static_cast<BidiLevelTarget*>(user);
    const size_t start = static_cast<size_t>(run - target->text);
    for (size_t i = 0; i < length && start + i < target->chars->size(); ++i) (*target->chars)[start + i].bidi = level;
}

CorPage CorTextExtractor::finish_page() {
    mark_hyphenated_last_line();
    for (CorBlock& block : blocks) {
        if (block.type != kCorBlockText) continue;
        if (block.lines.empty()) {
            block.bbox = Rect{};
            continue;
        }
        std::ptrdiff_t no_line = -1;
        const bool holds_last_line = last_line_block >= 0 && &block == &blocks[static_cast<size_t>(last_line_block)];
        join_rtl_pieces(block.lines, holds_last_line ? last_line_index : no_line);
        for (CorLine& line : block.lines) finish_line(line);
        block.bbox = block.lines.front().bbox;
        for (size_t i = 1; i < block.lines.size(); ++i) {
            const Rect& r = block.lines[i].bbox;
            block.bbox.x0 = std::min(block.bbox.x0, r.x0);
            block.bbox.y0 = std::min(block.bbox.y0, r.y0);
            block.bbox.x1 = std::max(block.bbox.x1, r.x1);
            block.bbox.y1 = std::max(block.bbox.y1, r.y1);
        }
    }
    std::ptrdiff_t removed_before_last = 0;
    for (std::ptrdiff_t i = 0; i < last_line_block; ++i) {
        const CorBlock& b = blocks[static_cast<size_t>(i)];
        if (b.type == kCorBlockText && b.lines.empty()) ++removed_before_last;
    }
    last_line_block -= removed_before_last;
    std::erase_if(blocks, [](const CorBlock& b) { return b.type == kCorBlockText && b.lines.empty(); });
    // Blocks moved: the placement pointers no longer name anything.
    cur_block = nullptr;
    cur_line = nullptr;
    CorPage page{page_box, std::move(blocks), fonts_};
    page.may_hold_duplicate_glyphs = overstrike_.may_hold_pairs();
    blocks.clear();
    return page;
}

}  // namespace CorExtract
