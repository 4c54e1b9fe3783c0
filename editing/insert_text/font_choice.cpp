/*
 * Picks a loaded font slot for a run of code points by trying ever looser tests and returning at
 * the first that succeeds. font_slot_grid holds the slots by bold and italic, and coverage_grid is
 * read with the same three indexes to tell which characters each slot has. The result points into
 * the font cache, so it is good only while the cache keeps its slots in place. resolve_task_font
 * packs the choice into a callback for one task.
 */
#include "editing/insert_text/font_choice.h"

#include <array>
#include <utility>

#include "editing/insert_text/font_cache.h"
#include "editing/insert_text/font_family.h"
#include "editing/insert_text/requested_font.h"

namespace Corvane {

namespace {

using Cell = std::pair<int, int>;

// Each cell is {bold, italic}, so the order is regular, italic, bold, bold italic.
constexpr std::array<Cell, 4> kCellOrder = {Cell{0, 0}, Cell{0, 1}, Cell{1, 0}, Cell{1, 1}};

// The requested cell first, then the other three in cell order.
std::array<Cell, 4> cells_requested_first(const Cell& requested) {
    std::array<Cell, 4> order{};
    order[0] = requested;
    // Requesting {1, 0} gives {1,0}, {0,0}, {0,1}, {1,1}. The requested cell must be one of the
    // four, or the loop would add all of them and write past the array.
    size_t n = 1;
    for (const Cell& c : kCellOrder)
        if (c != requested) order[n++] = c;
    return order;
}

bool covers_all(const CoverageTable& coverage, const std::vector<uint32_t>& codepoints) {
    for (uint32_t cp : codepoints)
        if (cp >= coverage.size() || !coverage[cp]) return false;
    return true;
}

// Repeated code points count each time, so frequent characters weigh more.
size_t covered_count(const CoverageTable& coverage, const std::vector<uint32_t>& codepoints) {
    size_t n = 0;
    for (uint32_t cp : codepoints)
        if (cp < coverage.size() && coverage[cp]) ++n;
    return n;
}

// Index-aligned with font_slot_grid; guards against a grid whose copies were not rebuilt.
const CoverageTable* coverage_of(int b, int i, size_t k) {
    const auto& cell = coverage_grid[b][i];
    return k < cell.size() ? &cell[k] : nullptr;
}

// With the italic bonus added by the caller this reaches at most 10200, far below the 1000000
// given per covered code point, so it only separates fonts with equal coverage.
long long family_bonus(const std::string& family, const std::string& key, bool same_bold) {
    long long base = 0;
    if (!key.empty()) {
        if (family == key) base = 10000;
        else if (family.find(key) != std::string::npos) base = 5000;
        else if (family.size() >= 4 && key.find(family) != std::string::npos) base = 2500;
    }
    return base + (same_bold ? 100 : 0);
}

// The first code point that needs a glyph of its own (white space and controls every font
// lays out), or the first one when there is none.
uint32_t first_drawn(const std::vector<uint32_t>& codepoints) {
    for (uint32_t cp : codepoints)
        if (cp > 0x20 && !(cp >= 0x7F && cp < 0xA0)) return cp;
    return codepoints.front();
}

}  // namespace

FontSlot* resolve_font_for_text(const CorInsertTextTask& task, const std::vector<uint32_t>& codepoints) {
    if (codepoints.empty()) return nullptr;
    // The font chosen for the task's family and style draws every stretch it has the first
    // character of; only what it lacks goes to the search by coverage below.
    if (FontSlot* chosen = requested_font(task)) {
        // A result of 0x20 or less means that nothing in the run needs a glyph, so the chosen font
        // takes it without a coverage check.
        const uint32_t cp = first_drawn(codepoints);
        if (cp <= 0x20 || (cp < chosen->coverage.size() && chosen->coverage[cp])) return chosen;
    }
    const std::string key = normalize_font_family(task.font_family);
    const Cell requested{task.bold ? 1 : 0, task.italic ? 1 : 0};
    const std::array<Cell, 4> order = cells_requested_first(requested);

    auto first_covering = [&](const Cell& c, bool need_family, bool need_regular) -> FontSlot* {
        auto& cell = font_slot_grid[c.first][c.second];
        for (size_t k = 0; k < cell.size(); ++k) {
            FontSlot& slot = cell[k];
            if (need_family && !font_family_matches(slot.family, key)) continue;
            if (need_regular && !slot.regular) continue;
            const CoverageTable* cov = coverage_of(c.first, c.second, k);
            if (cov && covers_all(*cov, codepoints)) return &slot;
        }
        return nullptr;
    };

    // An empty key is skipped because an empty string is found in every family name.
    if (!key.empty())
        for (const Cell& c : order)
            if (FontSlot* s = first_covering(c, true, false)) return s;
    for (const Cell& c : order)
        if (FontSlot* s = first_covering(c, false, true)) return s;
    for (const Cell& c : kCellOrder)
        if (FontSlot* s = first_covering(c, false, false)) return s;

    FontSlot* best = nullptr;
    long long best_score = 0;
    for (const Cell& c : kCellOrder) {
        auto& cell = font_slot_grid[c.first][c.second];
        for (size_t k = 0; k < cell.size(); ++k) {
            const CoverageTable* cov = coverage_of(c.first, c.second, k);
            size_t covered = cov ? covered_count(*cov, codepoints) : 0;
            if (covered == 0) continue;
            // Three covered characters with the exact family and style score 3010200, and four in
            // an unrelated font score at least 4000000 and win.
            long long score = static_cast<long long>(covered) * 1000000LL +
                              family_bonus(cell[k].family, key, c.first == requested.first) +
                              (c.second == requested.second ? 100 : 0);
            // The strict comparison leaves ties with the slot met first.
            if (!best || score > best_score) {
                best = &cell[k];
                best_score = score;
            }
        }
    }
    if (best) return best;

    if (!key.empty())
        for (const Cell& c : order)
            if (FontSlot* s = find_font_by_family(c.first, c.second, key)) return s;

    // Reached when no slot covers a single code point and no family matches; null is left for four
    // empty cells.
    for (const Cell& c : kCellOrder) {
        auto& cell = font_slot_grid[c.first][c.second];
        if (!cell.empty()) return &cell.front();
    }
    return nullptr;
}

FontResolver resolve_task_font(const CorInsertTextTask& task) {
    // The lambda holds only a pointer, so the task must outlive the resolver.
    const CorInsertTextTask* t = &task;
    return [t](std::vector<uint32_t>& codepoints) { return resolve_font_for_text(*t, codepoints); };
}

}  // namespace Corvane
