#include "editing/insert_page_matrix.h"

#include <algorithm>
#include <cmath>

namespace Corvane {
namespace {

void map_point(const PageMatrix& m, float x, float y, float& ox, float& oy) {
    ox = m[0] * x + m[2] * y + m[4];
    oy = m[1] * x + m[3] * y + m[5];
}

}  // namespace

PageMatrix compute_page_matrix(const CorExtract::PageGeometry& g) {
    float vx0 = std::max(g.media.x0, g.crop.x0);
    float vy0 = std::max(g.media.y0, g.crop.y0);
    float vx1 = std::min(g.media.x1, g.crop.x1);
    float vy1 = std::min(g.media.y1, g.crop.y1);
    vx1 = std::max(vx0, vx1);
    vy1 = std::max(vy0, vy1);

    // Rotation reduced to 0..359 without overflow for any stored int.
    long long r = g.rotate;
    bool negative_multiple = false;
    if (r < 0) {
        long long rem = (-r) % 360;
        negative_multiple = (rem == 0);
        r = rem == 0 ? 0 : 360 - rem;
    } else {
        r %= 360;
    }
    PageMatrix m{1.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f};
    if (!((r >= 315 && r <= 359) || negative_multiple)) {
        long long R = 90 * ((r + 45) / 90);
        const float pi = 3.1415927f;
        float theta = -(static_cast<float>(R) * pi) / 180.0f;
        float s = std::sin(theta), k = std::cos(theta);
        m = PageMatrix{k, -s, -s, -k, 0.0f, 0.0f};
    }
    const float xs[4] = {vx0, vx0, vx1, vx1};
    const float ys[4] = {vy0, vy1, vy0, vy1};
    float min_x = 0.0f, min_y = 0.0f;
    for (int i = 0; i < 4; ++i) {
        float x, y;
        map_point(m, xs[i], ys[i], x, y);
        if (i == 0 || x < min_x) min_x = x;
        if (i == 0 || y < min_y) min_y = y;
    }
    m[4] = -min_x;
    m[5] = -min_y;
    return m;
}

PageMatrix invert_page_matrix(const PageMatrix& m) {
    const float a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5];
    const float det = a * d - b * c;
    if (det == 0.0f) return PageMatrix{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    return PageMatrix{d / det, -b / det, -c / det, a / det, (c * f - d * e) / det, (b * e - a * f) / det};
}

}  // namespace Corvane
