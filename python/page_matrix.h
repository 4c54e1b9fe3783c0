// The page matrix: PDF user space to the top-down page space handed to Python (origin at the
// top left of the visible box, rotation applied, y down), computed in single precision.
#pragma once

#include <array>

#include "document/page_geometry.h"
#include "layout/cor_page.h"

namespace CorExtract {

using PageMatrix = std::array<float, 6>;  // a b c d e f

PageMatrix build_page_matrix(const PageGeometry& geometry);
Rect transform_rect(const Rect& r, const PageMatrix& m);
// Bounding box of a character quad's four points, unmapped.
Rect quad_bbox(const CorQuad& q);

}  // namespace CorExtract
