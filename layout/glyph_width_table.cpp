#include "layout/glyph_width_table.h"

#include <memory>
#include <unordered_map>

namespace CorExtract {

namespace {

thread_local std::unordered_map<const FontWidthMap*, std::unique_ptr<GlyphWidthTable>> width_tables;

}  // namespace

bool GlyphWidthTable::find_in_map(int code, float& width) const {
    auto it = widths_.find(code);
    if (it == widths_.end()) it = widths_.find(kWidthKeyDefault);
    if (it == widths_.end()) return false;
    width = it->second;
    return true;
}

GlyphWidthTable& glyph_width_table_for(const FontWidthMap& widths) {
    std::unique_ptr<GlyphWidthTable>& slot = width_tables[&widths];
    if (!slot) slot = std::make_unique<GlyphWidthTable>(widths);
    return *slot;
}

void clear_glyph_width_tables() { width_tables.clear(); }

}  // namespace CorExtract
