/*
 * Builds the page matrix from a page's visible box and rotation, and inverts such a matrix.
 */
#include "editing/insert_page_matrix.h"

#include <algorithm>
#include <cmath>

#include "layout/page_matrix.h"

namespace Corvane {

PageMatrix compute_page_matrix(const CorExtract::PageGeometry& g) {
    float vx0 = std::max(g.media.x0, g.crop.x0);
    float vy0 = std::max(g.media.y0, g.crop.y0);
    float vx1 = std::min(g.media.x1, g.crop.x1);
    float vy1 = std::min(g.media.y1, g.crop.y1);
    // Boxes that do not meet collapse to zero width here: media 0..100 with crop 150..200 gives
    // vx0 150 and vx1 100, which is raised to 150.
    vx1 = std::max(vx0, vx1);
    vy1 = std::max(vy0, vy1);
    return CorExtract::anchor_at_origin(CorExtract::page_rotation_matrix(g.rotate), CorExtract::Rect{vx0, vy0, vx1, vy1});
}

PageMatrix invert_page_matrix(const PageMatrix& m) {
    return CorExtract::invert_matrix(m).value_or(PageMatrix{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f});
}

}  // namespace Corvane
