/*
 * Builds a page matrix in two steps: a quarter-turn rotation with y flipped, then a shift taken
 * from the rotated visible box. The shift depends on the rotation, so the rotation has to be
 * complete first. Inversion stands apart from that path.
 */
#include "layout/page_matrix.h"

#include <algorithm>
#include <cmath>

namespace CorExtract {

PageMatrix page_rotation_matrix(int rotate) {
    long long r = rotate;  // 64 bits: negating INT_MIN must not overflow
    bool negative_multiple = false;
    if (r < 0) {
        long long rem = (-r) % 360;
        negative_multiple = (rem == 0);
        // -90 leaves rem 90 and becomes 270.
        r = rem == 0 ? 0 : 360 - rem;
    } else if (r > 359) {
        r %= 360;
    }
    // 315 and above would round to 360, whose single-precision sine is not exactly zero.
    if ((r >= 315 && r <= 359) || negative_multiple) return PageMatrix{1.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f};
    // Integer division rounds halves up: 44 gives 0, 45 gives 90.
    long long quarter = 90 * ((r + 45) / 90);
    const float pi = 3.1415927f;
    float theta = -(static_cast<float>(quarter) * pi) / 180.0f;
    float s = std::sin(theta), k = std::cos(theta);
    return PageMatrix{k, -s, -s, -k, 0.0f, 0.0f};
}

PageMatrix anchor_at_origin(PageMatrix m, const Rect& visible) {
    m[4] = 0.0f;
    m[5] = 0.0f;
    Rect mapped = transform_rect(visible, m);
    m[4] = -mapped.x0;
    m[5] = -mapped.y0;
    return m;
}

std::optional<PageMatrix> invert_matrix(const PageMatrix& m) {
    const float a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5];
    const float det = a * d - b * c;
    if (det == 0.0f || !std::isfinite(det)) return std::nullopt;
    return PageMatrix{d / det, -b / det, -c / det, a / det, (c * f - d * e) / det, (b * e - a * f) / det};
}

PageMatrix build_page_matrix(const PageGeometry& g) {
    Rect v{std::max(g.media.x0, g.crop.x0), std::max(g.media.y0, g.crop.y0), std::min(g.media.x1, g.crop.x1),
           std::min(g.media.y1, g.crop.y1)};
    // The negated comparisons also catch NaN. Disjoint boxes, or an overlap under one unit wide or
    // high, become the unit square.
    if (!(v.x0 <= v.x1) || !(v.y0 <= v.y1) || v.x1 - v.x0 < 1.0f || v.y1 - v.y0 < 1.0f) v = Rect{0, 0, 1, 1};
    return anchor_at_origin(page_rotation_matrix(g.rotate), v);
}

}  // namespace CorExtract
