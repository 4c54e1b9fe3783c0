// The structured result of interpreting one page: blocks of lines of placed characters, and
// image blocks. Plain values; a page owns everything it holds but the image records its image
// blocks show, which it shares with the document's image cache.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/page_geometry.h"

namespace CorExtract {

struct CorImageXObject;

// Corners of a glyph as x, y pairs: upper-left, upper-right, lower-left, lower-right.
using CorQuad = std::array<float, 8>;
enum : int { kQuadUlX, kQuadUlY, kQuadUrX, kQuadUrY, kQuadLlX, kQuadLlY, kQuadLrX, kQuadLrY };

struct CorChar {
    int32_t cp = 0;
    // 0 left-to-right, 1 right-to-left, 3 right-to-left drawn in visual order; after page
    // finishing, the resolved embedding level in lines that hold right-to-left text.
    int32_t bidi = 0;
    std::array<float, 2> origin{0.0f, 0.0f};
    CorQuad quad{};
    float size = 0.0f;
    uint32_t color = 0;  // 0xRRGGBB
    bool bold = false;
    bool italic = false;
    bool serif = false;
    bool mono = false;
    uint32_t font = 0;  // index into CorPage::fonts
    float ascender = 0.0f;
    float descender = 0.0f;
    bool synthetic = false;  // a space inserted for a visible gap
    bool wide_gap = false;   // synthetic space for a gap wider than 0.3 em
    // A second or later character of one glyph (a ligature's letters, a ToUnicode string): it sits
    // where the glyph's first character does, and stands or goes with that glyph.
    bool continuation = false;
    uint32_t glyph = 0;  // the page's count of glyphs drawn up to this character's, shared by one glyph's characters
};

struct CorLine {
    Rect bbox;
    std::array<float, 2> dir{0.0f, 0.0f};
    int32_t wmode = 0;
    bool hyphenated = false;  // ends in a hyphen that joins its last word to the next line
    std::vector<CorChar> chars;
};

enum : uint32_t { kCorBlockText = 0, kCorBlockImage = 1 };

struct CorBlock {
    uint32_t type = kCorBlockText;
    Rect bbox;
    std::vector<CorLine> lines;
    // "data:image/png;base64,..." or empty: filled only by attach_image_pixels, for the outputs
    // that show pixels; width and height are then those of the decoded pixels.
    std::string image;
    std::shared_ptr<const CorImageXObject> source;  // the painted image
    std::string ext;
    int32_t width = 0;
    int32_t height = 0;
    std::string color_space;
    std::vector<float> decode;
};

struct CorPage {
    Rect page_box;
    std::vector<CorBlock> blocks;
    // The names of the fonts the characters use, one entry per distinct name, in first-use order.
    std::vector<std::string> fonts;
    // False when placement saw no two characters of one code point, spaces aside, near enough to
    // be taken for a glyph drawn twice (python/duplicate_glyphs): that pass then has nothing to do.
    bool may_hold_duplicate_glyphs = true;

    // The name of a character's font; empty for an id the page does not hold.
    const std::string& font_name(uint32_t id) const;
};

// Grows r to hold the four corners of q; an empty r (x0 == x1 and y0 == y1) becomes their box.
// (Page finishing makes the boxes of lines and blocks itself, from their final characters.)
inline void rect_include_quad(Rect& r, const CorQuad& q) {
    const float min_x = std::min({q[kQuadUlX], q[kQuadUrX], q[kQuadLlX], q[kQuadLrX]});
    const float max_x = std::max({q[kQuadUlX], q[kQuadUrX], q[kQuadLlX], q[kQuadLrX]});
    const float min_y = std::min({q[kQuadUlY], q[kQuadUrY], q[kQuadLlY], q[kQuadLrY]});
    const float max_y = std::max({q[kQuadUlY], q[kQuadUrY], q[kQuadLlY], q[kQuadLrY]});
    if (r.x0 == r.x1 && r.y0 == r.y1) {
        r = Rect{min_x, min_y, max_x, max_y};
        return;
    }
    r.x0 = std::min(r.x0, min_x);
    r.y0 = std::min(r.y0, min_y);
    r.x1 = std::max(r.x1, max_x);
    r.y1 = std::max(r.y1, max_y);
}

}  // namespace CorExtract
