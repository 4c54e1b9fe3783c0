// Hand-made page models for the page-output tests.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "layout/cor_page.h"
#include "python/page_build.h"

namespace corvane_test {

// The fonts of every hand-made page; make_char names one of them.
inline const std::vector<std::string> kFixtureFonts = {"F1", "F2", "Helvetica", "Bad\xFFName"};

inline uint32_t fixture_font(const std::string& name) {
    for (uint32_t i = 0; i < kFixtureFonts.size(); ++i)
        if (kFixtureFonts[i] == name) return i;
    throw std::invalid_argument("no fixture font " + name);
}

// A horizontal character at pen position (x, y): one em is `size` wide, the quad spans the
// ascender 0.8 em above and the descender 0.2 em below the baseline.
inline CorExtract::CorChar make_char(int32_t cp, float x, float y, float size = 10.0f, const std::string& font = "F1") {
    CorExtract::CorChar c;
    c.cp = cp;
    c.origin = {x, y};
    const float w = 0.5f * size;
    c.quad = {x, y + 0.8f * size, x + w, y + 0.8f * size, x, y - 0.2f * size, x + w, y - 0.2f * size};
    c.size = size;
    c.font = fixture_font(font);
    c.ascender = 0.8f;
    c.descender = -0.2f;
    return c;
}

inline CorExtract::CorLine make_line(const std::vector<CorExtract::CorChar>& chars) {
    CorExtract::CorLine line;
    line.dir = {1.0f, 0.0f};
    line.chars = chars;
    for (const CorExtract::CorChar& c : chars) CorExtract::rect_include_quad(line.bbox, c.quad);
    return line;
}

// A line of the characters of `text` (one byte each) from (x, y), advancing half a size each.
inline CorExtract::CorLine text_line(const std::string& text, float x, float y, float size = 10.0f) {
    std::vector<CorExtract::CorChar> chars;
    for (unsigned char ch : text) {
        chars.push_back(make_char(ch, x, y, size));
        x += 0.5f * size;
    }
    return make_line(chars);
}

inline CorExtract::CorBlock text_block(const std::vector<CorExtract::CorLine>& lines) {
    CorExtract::CorBlock b;
    b.type = CorExtract::kCorBlockText;
    b.lines = lines;
    for (const CorExtract::CorLine& l : lines) {
        const CorExtract::Rect& r = l.bbox;
        CorExtract::rect_include_quad(b.bbox, {r.x0, r.y1, r.x1, r.y1, r.x0, r.y0, r.x1, r.y0});
    }
    return b;
}

inline CorExtract::CorBlock image_block(CorExtract::Rect bbox) {
    CorExtract::CorBlock b;
    b.type = CorExtract::kCorBlockImage;
    b.bbox = bbox;
    b.ext = "png";
    b.width = 2;
    b.height = 3;
    return b;
}

// A built 612 x 792 unrotated page holding `blocks`.
inline CorExtract::BuiltPage built_page(const std::vector<CorExtract::CorBlock>& blocks, int rotate = 0) {
    CorExtract::BuiltPage built;
    built.geometry.media = {0, 0, 612, 792};
    built.geometry.crop = {0, 0, 612, 792};
    built.geometry.rotate = rotate;
    built.page.page_box = {0, 0, 612, 792};
    built.page.blocks = blocks;
    built.page.fonts = kFixtureFonts;
    return built;
}

}  // namespace corvane_test
