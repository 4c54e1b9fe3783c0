// The page matrix: PDF user space to the top-down page space handed to Python (origin at the
// top left of the visible box, rotation applied, y down), computed in single precision.
#pragma once

#include <algorithm>
#include <array>
#include <optional>

#include "document/page_geometry.h"
#include "layout/cor_page.h"

namespace CorExtract {

using PageMatrix = std::array<float, 6>;  // a b c d e f

PageMatrix build_page_matrix(const PageGeometry& geometry);

// The rotation part of a page matrix, e = f = 0: /Rotate reduced to 0..359 and rounded to a quarter
// turn (315..359 and negative multiples of 360 give exactly 1 0 0 -1), then y flipped. The sine
// and cosine are not snapped, so quarter turns keep their tiny single-precision terms.
PageMatrix page_rotation_matrix(int rotate);

// m with e and f set so that the visible box, mapped by m, starts at the origin.
PageMatrix anchor_at_origin(PageMatrix m, const Rect& visible);

// Inverse of an affine matrix; none when it is singular or its determinant is not finite.
std::optional<PageMatrix> invert_matrix(const PageMatrix& m);
// Bounding box of r's four corners mapped by m. Inline: the dicts map every character's box.
inline Rect transform_rect(const Rect& r, const PageMatrix& m) {
    const auto x_of = [&](float px, float py) { return m[0] * px + m[2] * py + m[4]; };
    const auto y_of = [&](float px, float py) { return m[1] * px + m[3] * py + m[5]; };
    const float x0 = x_of(r.x0, r.y0), y0 = y_of(r.x0, r.y0);
    const float x1 = x_of(r.x0, r.y1), y1 = y_of(r.x0, r.y1);
    const float x2 = x_of(r.x1, r.y0), y2 = y_of(r.x1, r.y0);
    const float x3 = x_of(r.x1, r.y1), y3 = y_of(r.x1, r.y1);
    // Corner by corner in this order, so that a value that is not a number lands as it always has.
    return Rect{std::min(std::min(std::min(x0, x1), x2), x3), std::min(std::min(std::min(y0, y1), y2), y3),
                std::max(std::max(std::max(x0, x1), x2), x3), std::max(std::max(std::max(y0, y1), y2), y3)};
}

// Bounding box of a character quad's four points, unmapped.
inline Rect quad_bbox(const CorQuad& q) {
    Rect r{q[kQuadUlX], q[kQuadUlY], q[kQuadUlX], q[kQuadUlY]};
    for (int i = 2; i < 8; i += 2) {
        r.x0 = std::min(r.x0, q[i]);
        r.y0 = std::min(r.y0, q[i + 1]);
        r.x1 = std::max(r.x1, q[i]);
        r.y1 = std::max(r.y1, q[i + 1]);
    }
    return r;
}

}  // namespace CorExtract
