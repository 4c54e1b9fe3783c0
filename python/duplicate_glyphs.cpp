#include "python/duplicate_glyphs.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace CorExtract {

namespace {

struct Candidate {
    float x, y, size;
};

bool is_candidate(const CorChar& c) { return c.cp != 32 && !c.synthetic; }

// Marks every candidate that lies within tolerance of an earlier unmarked candidate. Only equal
// code points can match, so each code point's candidates are handled alone; inside a group they
// are visited in page order, as a pairwise scan would, but only those whose x lies near the
// earlier one are looked at. The window [x - 2t, x + 2t] (in double) holds every x for which the
// single-precision test |x_i - x_j| < t can hold; the test itself decides.
void mark_group(const std::vector<Candidate>& cands, const std::vector<uint32_t>& group, std::vector<bool>& marked) {
    std::vector<uint32_t> by_x;
    by_x.reserve(group.size());
    for (uint32_t k : group) {
        // A non-finite position never lies within tolerance of anything.
        if (std::isfinite(cands[k].x) && std::isfinite(cands[k].y)) by_x.push_back(k);
    }
    std::sort(by_x.begin(), by_x.end(), [&](uint32_t a, uint32_t b) {
        return cands[a].x < cands[b].x || (cands[a].x == cands[b].x && a < b);
    });
    for (uint32_t i : group) {
        if (marked[i]) continue;
        const Candidate& ci = cands[i];
        const float t = 0.1f * ci.size;
        if (!(t > 0.0f) || !std::isfinite(ci.x) || !std::isfinite(ci.y)) continue;
        const double lo = static_cast<double>(ci.x) - 2.0 * t;
        const double hi = static_cast<double>(ci.x) + 2.0 * t;
        auto it = std::lower_bound(by_x.begin(), by_x.end(), lo,
                                   [&](uint32_t k, double v) { return static_cast<double>(cands[k].x) < v; });
        for (; it != by_x.end() && static_cast<double>(cands[*it].x) <= hi; ++it) {
            const uint32_t j = *it;
            if (j <= i || marked[j]) continue;
            const Candidate& cj = cands[j];
            if (std::fabs(ci.x - cj.x) < t && std::fabs(ci.y - cj.y) < t) marked[j] = true;
        }
    }
}

bool only_spaces(const CorLine& line) {
    return std::none_of(line.chars.begin(), line.chars.end(), is_candidate);
}

}  // namespace

bool remove_duplicate_glyphs(CorPage& page) {
    std::vector<Candidate> cands;
    std::unordered_map<int32_t, std::vector<uint32_t>> groups;
    for (const CorBlock& block : page.blocks) {
        if (block.type != kCorBlockText) continue;
        for (const CorLine& line : block.lines) {
            for (const CorChar& ch : line.chars) {
                if (!is_candidate(ch)) continue;
                groups[ch.cp].push_back(static_cast<uint32_t>(cands.size()));
                cands.push_back(Candidate{ch.origin[0], ch.origin[1], ch.size});
            }
        }
    }
    std::vector<bool> marked(cands.size(), false);
    for (const auto& [cp, group] : groups) {
        if (group.size() > 1) mark_group(cands, group, marked);
    }
    if (std::find(marked.begin(), marked.end(), true) == marked.end()) return false;

    // The candidates were listed in this same walk order, so one running index finds each
    // character's mark.
    size_t k = 0;
    for (CorBlock& block : page.blocks) {
        if (block.type != kCorBlockText) continue;
        for (CorLine& line : block.lines) {
            size_t kept = 0;
            for (size_t c = 0; c < line.chars.size(); ++c) {
                const bool drop = is_candidate(line.chars[c]) && marked[k++];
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
