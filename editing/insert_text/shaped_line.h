// Glyphs as shaping produces them (logical order, with bidi level and cluster) and as a finished
// line holds them (left-to-right drawing order), and the resolver type shaping asks for fonts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "editing/insert_text/font_slot.h"

namespace Corvane {

struct LogicalGlyph {
    uint32_t gid = 0;
    float x_advance = 0.0f;  // points
    float y_advance = 0.0f;
    float x_offset = 0.0f;
    float y_offset = 0.0f;
    int level = 0;                          // bidi level of the glyph's run
    uint32_t cluster = 0;                   // index of the cluster's first code point in the text
    const std::string* font_name = nullptr;  // &slot->resource_name
    FontSlot* slot = nullptr;
};

struct VisualGlyph {
    uint32_t gid = 0;
    float x_advance = 0.0f;
    float y_advance = 0.0f;
    float x_offset = 0.0f;
    float y_offset = 0.0f;
    const std::string* font_name = nullptr;
    FontSlot* slot = nullptr;
};

struct ShapedLine {
    std::string text;                 // always empty
    std::vector<VisualGlyph> glyphs;  // left-to-right drawing order
    float width = 0.0f;               // points, as the line breaker counted it
    int paragraph_level = 0;          // 1 when its paragraph's first strong character is right-to-left
};

// Receives the code points from the current position to the end of the script piece; returns
// the slot to shape them with, or null.
using FontResolver = std::function<FontSlot*(std::vector<uint32_t>&)>;

// Copies one line's glyphs, given in logical order, into drawing order by the bidi reordering
// rule L2; a right-to-left item thus comes out in HarfBuzz's own output order again. Glyphs
// with a null slot (no font could be chosen) carry glyph 0 and no advance.
ShapedLine make_shaped_line(const std::vector<LogicalGlyph>& glyphs, float width);

}  // namespace Corvane
