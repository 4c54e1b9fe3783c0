// Widths of the codes a page shows, read once per page from a font's widths. Simple fonts show
// every glyph through a hash table keyed by code, and a composite font's program is measured
// under a lock shared by every thread reading the document: each code is looked up once per
// page and kept here, where the text-showing loop then reads it without either.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>

#include "fonts/font_widths.h"

namespace CorExtract {

class GlyphWidthTable {
public:
    explicit GlyphWidthTable(const FontWidths& widths) : widths_(&widths) {}

    // Forgets every code looked up and serves `widths` from now on.
    void reset(const FontWidths& widths) {
        widths_ = &widths;
        state_.fill(kUnknown);
        wide_.clear();
    }

    // The width the font gives `code`, else its default width; false when it has neither.
    bool find(int code, float& width) {
        if (code < 0 || code >= kCodes) return find_wide(code, width);
        const auto c = static_cast<size_t>(code);
        if (state_[c] == kUnknown) state_[c] = widths_->find(code, widths_of_[c]) ? kFound : kMissing;
        width = widths_of_[c];
        return state_[c] == kFound;
    }

private:
    static constexpr int kCodes = 256;
    enum : uint8_t { kUnknown = 0, kFound = 1, kMissing = 2 };

    bool find_wide(int code, float& width);

    const FontWidths* widths_;
    std::array<uint8_t, kCodes> state_{};
    std::array<float, kCodes> widths_of_{};
    // Codes outside the flat table, for a font that measures widths.
    struct Wide {
        float width = 0.0f;
        bool found = false;
    };
    std::unordered_map<int, Wide> wide_;
};

// The table of a font's widths, built once per page on the calling thread. The page's run clears
// the cache at its start and end; the widths outlive the run. Cleared tables are kept for the
// next pages' fonts, which then allocate none.
GlyphWidthTable& glyph_width_table_for(const FontWidths& widths);
void clear_glyph_width_tables();

}  // namespace CorExtract
