// Small helpers to feed an extractor by hand: glyphs on an upright matrix of a given size.
#pragma once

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
    ex.add_char(g.cp, 0, 0, g.advance, g.size, 0, 0, g.size, g.x, g.y, g.font, g.size, g.color, g.bold, false, false,
                false, g.wmode, 0.8f, -0.2f, g.bidi, g.primary);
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
