#include "layout/cor_page.h"

#include <algorithm>

namespace CorExtract {

void rect_include_quad(Rect& r, const CorQuad& q) {
    const float min_x = std::min({q[kQuadUlX], q[kQuadUrX], q[kQuadLlX], q[kQuadLrX]});
    const float max_x = std::max({q[kQuadUlX], q[kQuadUrX], q[kQuadLlX], q[kQuadLrX]});
    const float min_y = std::min({q[kQuadUlY], q[kQuadUrY], q[kQuadLlY], q[kQuadLrY]});
    const float max_y = std::max({q[kQuadUlY], q[kQuadUrY], q[kQuadLlY], q[kQuadLrY]});
    if (r.x0 == r.x1 && r.y0 == r.y1) {
        r = Rect{min_x, min_y, max_x, max_y};
        return;
    }
    r.x0 = std::min(r.x0, min_x);
    r.y0 = std::min(r.y0, min_y);
    r.x1 = std::max(r.x1, max_x);
    r.y1 = std::max(r.y1, max_y);
}

const std::string& CorPage::font_name(uint32_t id) const {
    static const std::string none;
    return id < fonts.size() ? fonts[id] : none;
}

}  // namespace CorExtract
