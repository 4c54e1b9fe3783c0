// Widths of one-byte codes read from a font's width map. The map is a hash table keyed by code;
// simple fonts show every glyph through it, so each code is looked up once per page and kept in
// a flat table, which the text-showing loop then reads directly.
#pragma once

#include <array>
#include <cstdint>

#include "fonts/font_map_types.h"

namespace CorExtract {

class GlyphWidthTable {
public:
    explicit GlyphWidthTable(const FontWidthMap& widths) : widths_(widths) {}

    // The width the map gives `code`, else its default width; false when it has neither.
    bool find(int code, float& width) {
        if (code < 0 || code >= kCodes) return find_in_map(code, width);
        const auto c = static_cast<size_t>(code);
        if (state_[c] == kUnknown) state_[c] = find_in_map(code, widths_of_[c]) ? kFound : kMissing;
        width = widths_of_[c];
        return state_[c] == kFound;
    }

private:
    static constexpr int kCodes = 256;
    enum : uint8_t { kUnknown = 0, kFound = 1, kMissing = 2 };

    bool find_in_map(int code, float& width) const;

    const FontWidthMap& widths_;
    std::array<uint8_t, kCodes> state_{};
    std::array<float, kCodes> widths_of_{};
};

// The table of a width map, built once per page on the calling thread. The page's run clears the
// cache at its start and end; the maps outlive the run.
GlyphWidthTable& glyph_width_table_for(const FontWidthMap& widths);
void clear_glyph_width_tables();

}  // namespace CorExtract
