/*
 * Takes the extremes of all four corners instead of assuming which corner is lowest, so rotated,
 * mirrored and vertically written glyphs also get a correctly ordered rectangle.
 */
#include "layout/glyph_frame.h"

#include <algorithm>

namespace CorExtract {

Rect glyph_frame_bounds(const GlyphFrame& g) {
    const float xs[4] = {g.origin[0] + g.up[0], g.end[0] + g.up[0], g.origin[0] + g.down[0], g.end[0] + g.down[0]};
    const float ys[4] = {g.origin[1] + g.up[1], g.end[1] + g.up[1], g.origin[1] + g.down[1], g.end[1] + g.down[1]};
    return Rect{*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4), *std::max_element(xs, xs + 4),
                *std::max_element(ys, ys + 4)};
}

}  // namespace CorExtract
