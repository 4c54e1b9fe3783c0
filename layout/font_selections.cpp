#include "layout/font_selections.h"

#include "layout/cor_text_extractor.h"

namespace CorExtract {

void FontSelections::select(GraphicsState& gs, const FontResources& fonts, const std::string& name, float size) {
    auto it = by_name_.find(name);
    if (it == by_name_.end()) {
        Entry entry;
        entry.font = resolve_font(fonts, name);
        // An empty shown name keeps the font that was current, as select_font's callers do.
        if (!entry.font.shown_name.empty()) entry.id = extractor_.intern_font(entry.font.shown_name);
        it = by_name_.emplace(name, std::move(entry)).first;
    }
    apply_font(gs, it->second.font, size);
    if (it->second.id != kNoFont) gs.text.font = it->second.id;
}

}  // namespace CorExtract
