#include "layout/glyph_frame.h"

#include <algorithm>

namespace CorExtract {

GlyphFrame glyph_frame(const std::array<float, 6>& m, float advance, float ascender, float descender, int wmode) {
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

Rect glyph_frame_bounds(const GlyphFrame& g) {
    const float xs[4] = {g.origin[0] + g.up[0], g.end[0] + g.up[0], g.origin[0] + g.down[0], g.end[0] + g.down[0]};
    const float ys[4] = {g.origin[1] + g.up[1], g.end[1] + g.up[1], g.origin[1] + g.down[1], g.end[1] + g.down[1]};
    return Rect{*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4), *std::max_element(xs, xs + 4),
                *std::max_element(ys, ys + 4)};
}

}  // namespace CorExtract
