/*
 * Cuts a line into runs of like characters in one forward pass and measures each character's box
 * on the way. group_line_spans takes the first character of a run as the pattern, and joins_span
 * decides whether each later one still fits it. The spans hold views rather than copies, so a
 * second call with the same boxes vector spoils the spans of the first.
 */
#include "python/line_spans.h"

#include <algorithm>
#include <cmath>

#include "layout/page_matrix.h"

namespace CorExtract {

namespace {

// A space the layout inserted stands in the span before it, whatever character it was copied
// from; the span's style stays that of its own characters.
bool joins_span(const CorSpan& s, const CorChar& c, int32_t wmode) {
    if (c.synthetic) return wmode == s.wmode;
    // Size is compared with the span's first character, so small steps cannot add up: after 10.0
    // and 10.008, a 10.016 starts a new span.
    return c.font == s.font && std::fabs(s.size - c.size) <= 0.01f && c.color == s.color && c.bold == s.bold &&
           c.italic == s.italic && c.serif == s.serif && c.mono == s.mono && c.bidi == s.bidi && wmode == s.wmode;
}

}  // namespace

std::vector<CorSpan> group_line_spans(const CorLine& line, std::vector<Rect>& boxes) {
    const size_t n = line.chars.size();
    // Sized before any span views it, since growing it later could move the storage.
    boxes.resize(n);
    std::vector<CorSpan> spans;
    for (size_t i = 0; i < n;) {
        const CorChar& c = line.chars[i];
        CorSpan s;
        s.font = c.font;
        s.size = c.size;
        s.ascender = c.ascender;
        s.descender = c.descender;
        s.color = c.color;
        s.bold = c.bold;
        s.italic = c.italic;
        s.serif = c.serif;
        s.bidi = c.bidi;
        s.mono = c.mono;
        s.wmode = line.wmode;
        Rect bbox = boxes[i] = quad_bbox(c.quad);
        size_t end = i + 1;
        for (; end < n && joins_span(s, line.chars[end], line.wmode); ++end) {
            const Rect r = boxes[end] = quad_bbox(line.chars[end].quad);
            bbox.x0 = std::min(bbox.x0, r.x0);
            bbox.y0 = std::min(bbox.y0, r.y0);
            bbox.x1 = std::max(bbox.x1, r.x1);
            bbox.y1 = std::max(bbox.y1, r.y1);
        }
        s.bbox = bbox;
        s.chars = std::span<const CorChar>(&c, end - i);
        s.boxes = std::span<const Rect>(&boxes[i], end - i);
        spans.push_back(s);
        i = end;
    }
    return spans;
}

// Bold italic gives 2 + 16 = 18.
int span_flags(const CorSpan& span) {
    return (span.italic ? 2 : 0) + (span.serif ? 4 : 0) + (span.mono ? 8 : 0) + (span.bold ? 16 : 0);
}

}  // namespace CorExtract
