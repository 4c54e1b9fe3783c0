#include "layout/mark_bases.h"

#include <algorithm>
#include <vector>

#include "layout/placement_code_sets.h"

namespace CorExtract {

namespace {

// How far a mark's ink is taken to lie from its origin, in em.
constexpr float kMarkReach = 0.25f;

bool is_mark(const CorChar& ch) { return is_combining_mark_code(ch.cp) && is_attached(ch); }

struct Extent {
    float lo, hi;
};

Extent extent_along(const CorChar& ch, const std::array<float, 2>& dir) {
    const auto along = [&](int p) { return ch.quad[2 * p] * dir[0] + ch.quad[2 * p + 1] * dir[1]; };
    Extent e{along(0), along(0)};
    for (int p = 1; p < 4; ++p) {
        e.lo = std::min(e.lo, along(p));
        e.hi = std::max(e.hi, along(p));
    }
    return e;
}

}  // namespace

bool is_attached(const CorChar& ch) {
    return ch.quad[kQuadUlX] == ch.quad[kQuadUrX] && ch.quad[kQuadUlY] == ch.quad[kQuadUrY] &&
           ch.quad[kQuadLlX] == ch.quad[kQuadLrX] && ch.quad[kQuadLlY] == ch.quad[kQuadLrY];
}

void attach_marks_to_bases(CorLine& line) {
    std::vector<CorChar>& chars = line.chars;
    const size_t n = chars.size();
    bool any = false;
    for (const CorChar& ch : chars) any = any || (ch.cp >= 0x300 && is_combining_mark_code(ch.cp));
    if (!any) return;

    const std::array<float, 2> dir = line.dir;
    // A glyph that can carry a mark: drawn with a width, and no space.
    const auto is_base = [&](size_t i) { return !is_attached(chars[i]) && chars[i].cp != 32; };
    // For each character, the glyph it is moved behind; n when it stays.
    std::vector<size_t> moved_to(n, n);
    bool moves = false;
    for (size_t i = 0; i < n; ++i) {
        const CorChar& mark = chars[i];
        if (!is_mark(mark)) continue;
        size_t before = n, after = n;
        for (size_t p = i; p-- > 0;)
            if (is_base(p)) {
                before = p;
                break;
            }
        for (size_t q = i + 1; q < n; ++q) {
            if (is_base(q)) {
                after = q;
                break;
            }
            if (!is_mark(chars[q])) break;  // only marks stand between a mark and the base it precedes
        }
        if (after == n) continue;
        const float reach = kMarkReach * mark.size * (is_rtl_script_mark_code(mark.cp) ? 0.5f : -0.5f);
        const float place = mark.origin[0] * dir[0] + mark.origin[1] * dir[1] + reach;
        const auto holds = [&](size_t k) {
            if (k == n) return false;
            const Extent e = extent_along(chars[k], dir);
            return e.lo <= place && place <= e.hi;
        };
        if (holds(after) && (!holds(before) || after - i < i - before)) {
            moved_to[i] = after;
            moves = true;
        }
    }
    if (!moves) return;

    std::vector<CorChar> out;
    out.reserve(n);
    std::vector<size_t> pending;  // marks waiting for the glyph they were moved behind
    for (size_t i = 0; i < n; ++i) {
        if (moved_to[i] != n) {
            pending.push_back(i);
            continue;
        }
        out.push_back(std::move(chars[i]));
        // The glyph's own attached characters (further code points, marks drawn after it) stay
        // with it; the marks drawn before it follow them.
        size_t j = i + 1;
        while (j < n && moved_to[j] == n && is_attached(chars[j]) && !is_base(j)) out.push_back(std::move(chars[j++]));
        const CorChar& base = out[out.size() - (j - i)];
        const CorQuad end{base.quad[kQuadUrX], base.quad[kQuadUrY], base.quad[kQuadUrX], base.quad[kQuadUrY],
                          base.quad[kQuadLrX], base.quad[kQuadLrY], base.quad[kQuadLrX], base.quad[kQuadLrY]};
        for (auto it = pending.begin(); it != pending.end();) {
            if (moved_to[*it] != i) {
                ++it;
                continue;
            }
            CorChar mark = std::move(chars[*it]);
            mark.quad = end;
            out.push_back(std::move(mark));
            it = pending.erase(it);
        }
        i = j - 1;
    }
    chars = std::move(out);
}

}  // namespace CorExtract
