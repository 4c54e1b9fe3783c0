// Small helpers to feed an extractor by hand: glyphs on an upright matrix of a given size.
#pragma once

#include <array>
#include <string>

#include "layout/cor_text_extractor.h"
#include "layout/utf8.h"

namespace CorExtract::testing {

struct Glyph {
    int32_t cp;
    float x, y;
    float advance = 0.5f;  // em
    float size = 10.0f;
    std::string font = "F";
    uint32_t color = 0;
    int32_t bidi = 0;
    bool primary = true;
    bool bold = false;
    int32_t wmode = 0;
};

inline void put(CorTextExtractor& ex, const Glyph& g) {
    CorGlyph glyph;
    glyph.cp = g.cp;
    glyph.advance = g.advance;
    glyph.matrix = {g.size, 0, 0, g.size, g.x, g.y};
    glyph.font = ex.intern_font(g.font);
    glyph.font_size = g.size;
    glyph.color = g.color;
    glyph.bold = g.bold;
    glyph.wmode = g.wmode;
    glyph.ascender = 0.8f;
    glyph.descender = -0.2f;
    glyph.bidi = g.bidi;
    glyph.primary = g.primary;
    ex.add_char(glyph);
}

// A glyph of font "F", half an em wide, drawn with matrix m.
inline void put_matrix(CorTextExtractor& ex, int32_t cp, const std::array<float, 6>& m, float font_size = 10.0f) {
    CorGlyph glyph;
    glyph.cp = cp;
    glyph.advance = 0.5f;
    glyph.matrix = m;
    glyph.font = ex.intern_font("F");
    glyph.font_size = font_size;
    glyph.ascender = 0.8f;
    glyph.descender = -0.2f;
    ex.add_char(glyph);
}

// Places the code points of text one after the other along y, each advance em wide; returns
// the pen position after the last one.
inline float write(CorTextExtractor& ex, const std::u32string& text, float x, float y, float size = 10.0f,
                   float advance = 0.5f, int32_t bidi = 0) {
    for (char32_t c : text) {
        put(ex, {static_cast<int32_t>(c), x, y, advance, size, "F", 0, bidi});
        x += advance * size;
    }
    return x;
}

inline std::string utf8_of(const CorLine& line) {
    std::string s;
    for (const CorChar& ch : line.chars) append_codepoint_utf8(s, static_cast<uint32_t>(ch.cp));
    return s;
}

inline size_t line_count(const CorPage& page) {
    size_t n = 0;
    for (const auto& b : page.blocks) n += b.lines.size();
    return n;
}

}  // namespace CorExtract::testing
