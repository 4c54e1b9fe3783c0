// Points and directions of the page model mapped into the top-down page space, in single
// precision, the way every page output writes them.
#pragma once

#include <array>

#include "layout/page_matrix.h"

namespace CorExtract {

inline std::array<float, 2> map_point(const PageMatrix& m, float x, float y) {
    return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

// A direction is mapped as the image of (dx, dy) minus the image of the origin, so the
// translation cancels only up to single-precision rounding, as in the page outputs.
inline std::array<float, 2> map_direction(const PageMatrix& m, float dx, float dy) {
    const float x1 = m[4] + (m[0] * dx + m[2] * dy);
    const float y1 = m[5] + (m[1] * dx + m[3] * dy);
    const float x0 = m[4] + (m[0] * 0.0f + m[2] * 0.0f);
    const float y0 = m[5] + (m[1] * 0.0f + m[3] * 0.0f);
    return {x1 - x0, y1 - y0};
}

}  // namespace CorExtract
