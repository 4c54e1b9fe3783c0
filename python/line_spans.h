// Spans of a text line: maximal runs of consecutive characters that share font, size, colour,
// style and bidi value; a space the layout inserted belongs to the span it follows. The page
// outputs present every line as its spans.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "layout/cor_page.h"

namespace CorExtract {

struct CorSpan {
    uint32_t font = 0;  // id into the page's fonts
    float size = 0.0f;  // of the first character; later characters are compared with it
    float ascender = 0.0f;
    float descender = 0.0f;
    uint32_t color = 0;
    bool bold = false;
    bool italic = false;
    bool serif = false;
    int32_t bidi = 0;
    bool mono = false;
    int32_t wmode = 0;
    Rect bbox;  // of the characters' quads, unmapped
    // A run of the line the span was built from: valid only while that line is unchanged.
    std::span<const CorChar> chars;
    // The quad bbox (unmapped) of each of chars, in the boxes group_line_spans filled: valid only
    // while those are unchanged.
    std::span<const Rect> boxes;
};

// The spans of `line` in line order; every character belongs to exactly one span. boxes receives
// the quad bbox of every character of the line, in line order: the spans' boxes are made of them,
// and the outputs that show each character's box take it from there rather than work it out again.
std::vector<CorSpan> group_line_spans(const CorLine& line, std::vector<Rect>& boxes);

// The style bits of the page outputs: italic 2, serif 4, monospaced 8, bold 16.
int span_flags(const CorSpan& span);

}  // namespace CorExtract
