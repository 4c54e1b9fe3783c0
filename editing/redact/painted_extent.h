// How far a content stream paints: the box of the points of its paths (curve control points
// included, widened by the line width), of its images and of the box a Type 3 glyph declares with
// d1, in the stream's own space. A Type 3 glyph's procedure paints where it likes, whatever the
// font's widths: the redaction weighs a glyph by where it is painted as well as by its box.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "document/page_geometry.h"

namespace corvane {

struct PaintedExtent {
    bool any = false;      // something is painted, within `box`
    bool bounded = true;   // false: it paints what no box here bounds (a shading, text, an unknown XObject)
    CorExtract::Rect box{0.0f, 0.0f, 0.0f, 0.0f};
    double width = 0.0;  // the horizontal width d0 or d1 declares, 0 without either
};

// The box an XObject named by `Do` paints in the space it is painted in (an image the unit square,
// a form its /BBox through its /Matrix); nothing when that cannot be told.
using XObjectBox = std::function<std::optional<CorExtract::Rect>(const std::string& name)>;

PaintedExtent painted_extent(const std::vector<uint8_t>& content, const XObjectBox& xobject_box);

}  // namespace corvane
