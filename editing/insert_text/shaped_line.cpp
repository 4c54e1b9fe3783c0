#include "editing/insert_text/shaped_line.h"

#include <algorithm>

namespace Corvane {

ShapedLine make_shaped_line(const std::vector<LogicalGlyph>& glyphs, float width) {
    // Rule L2 over the glyphs in logical order: from the highest level down to the lowest odd
    // level, every maximal stretch at that level or above is reversed.
    std::vector<size_t> order(glyphs.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    int highest = 0;
    int lowest_odd = 1 << 30;
    for (const LogicalGlyph& g : glyphs) {
        highest = std::max(highest, g.level);
        if (g.level % 2 != 0) lowest_odd = std::min(lowest_odd, g.level);
    }
    for (int level = highest; level >= lowest_odd && level > 0; --level) {
        size_t i = 0;
        while (i < order.size()) {
            if (glyphs[order[i]].level < level) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < order.size() && glyphs[order[j]].level >= level) ++j;
            std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i), order.begin() + static_cast<std::ptrdiff_t>(j));
            i = j;
        }
    }
    ShapedLine line;
    line.width = width;
    line.glyphs.reserve(glyphs.size());
    for (size_t idx : order) {
        const LogicalGlyph& g = glyphs[idx];
        line.glyphs.push_back(VisualGlyph{g.gid, g.x_advance, g.y_advance, g.x_offset, g.y_offset, g.font_name, g.slot});
    }
    return line;
}

}  // namespace Corvane
