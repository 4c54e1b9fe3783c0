// Where a glyph's character box lies: from its matrix (one em along (a, b) and upwards along
// (c, d), the pen at (e, f)), its advance and the font's ascent and descent. The extractor makes
// each character's box from it, and the redactor the box it weighs against a zone.
#pragma once

#include <array>

#include "document/page_geometry.h"

namespace CorExtract {

struct GlyphFrame {
    std::array<float, 2> origin;  // where the glyph starts along the writing direction
    std::array<float, 2> end;     // where it ends
    std::array<float, 2> up;      // from the baseline to the box's top side
    std::array<float, 2> down;    // from the baseline to the box's bottom side
};

// In vertical writing the matrix stands at the glyph's end and the box is one em across. Inline:
// placement makes one for every character.
inline GlyphFrame glyph_frame(const std::array<float, 6>& m, float advance, float ascender, float descender,
                              int wmode) {
    const float a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5];
    GlyphFrame g;
    if (wmode == 0) {
        g.origin = {e, f};
        g.end = {e + advance * a, f + advance * b};
        g.up = {ascender * c, ascender * d};
        g.down = {descender * c, descender * d};
    } else {
        g.end = {e, f};
        g.origin = {e + advance * c, f + advance * d};
        g.up = {a, b};
        g.down = {0.0f, 0.0f};
    }
    return g;
}

// The smallest rectangle holding the frame's four corners.
Rect glyph_frame_bounds(const GlyphFrame& frame);

}  // namespace CorExtract
