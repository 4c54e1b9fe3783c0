/*
 * Keeps one width table per font on each thread, and looks up codes outside 0 to 255. Clearing
 * moves tables to a spare list, from which later fonts take them after a reset.
 */
#include "layout/glyph_width_table.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace CorExtract {

namespace {

// Keyed by address: an entry left after its widths are gone would answer for other widths placed
// there.
thread_local std::unordered_map<const FontWidths*, std::unique_ptr<GlyphWidthTable>> width_tables;
constexpr size_t kKeptTables = 64;
thread_local std::vector<std::unique_ptr<GlyphWidthTable>> spare_tables;

}  // namespace

bool GlyphWidthTable::find_wide(int code, float& width) {
    if (!widths_->measures()) return widths_->find(code, width);
    auto it = wide_.find(code);
    if (it == wide_.end()) {
        // A miss is stored too, so a code without a width is measured once.
        Wide entry;
        entry.found = widths_->find(code, entry.width);
        it = wide_.emplace(code, entry).first;
    }
    width = it->second.width;
    return it->second.found;
}

GlyphWidthTable& glyph_width_table_for(const FontWidths& widths) {
    std::unique_ptr<GlyphWidthTable>& slot = width_tables[&widths];
    if (slot) return *slot;
    if (spare_tables.empty()) {
        slot = std::make_unique<GlyphWidthTable>(widths);
    } else {
        slot = std::move(spare_tables.back());
        spare_tables.pop_back();
        slot->reset(widths);
    }
    return *slot;
}

void clear_glyph_width_tables() {
    for (auto& [widths, table] : width_tables)
        if (spare_tables.size() < kKeptTables) spare_tables.push_back(std::move(table));
    width_tables.clear();
}

}  // namespace CorExtract
