// The page matrix: PDF user space to the top-down page space handed to Python (origin at the
// top left of the visible box, rotation applied, y down), computed in single precision.
#pragma once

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
Rect transform_rect(const Rect& r, const PageMatrix& m);
// Bounding box of a character quad's four points, unmapped.
Rect quad_bbox(const CorQuad& q);

}  // namespace CorExtract
