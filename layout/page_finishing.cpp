// Closing a page: final boxes, the hyphen mark of the last line, and reading order for lines
// that hold right-to-left text.
#include <algorithm>
#include <cmath>
#include <limits>

#include "layout/bidi.h"
#include "layout/cor_text_extractor.h"
#include "layout/ucdn.h"

namespace CorExtract {

namespace {

bool is_rtl_class(int cls) {
    return cls == UCDN_BIDI_CLASS_R || cls == UCDN_BIDI_CLASS_AL || cls == UCDN_BIDI_CLASS_RLE ||
           cls == UCDN_BIDI_CLASS_RLO;
}

// Reverses every maximal run of characters for which in_run holds.
template <typename Pred>
void reverse_runs(std::vector<CorChar>& chars, Pred in_run) {
    size_t i = 0;
    while (i < chars.size()) {
        if (!in_run(chars[i])) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < chars.size() && in_run(chars[j])) ++j;
        std::reverse(chars.begin() + static_cast<std::ptrdiff_t>(i), chars.begin() + static_cast<std::ptrdiff_t>(j));
        i = j;
    }
}

// Sort key for position order; a coordinate that is not a number sorts last so that the
// ordering stays strict and weak.
float position_key(const CorChar& ch) {
    const float x = ch.quad[kQuadLlX];
    return std::isnan(x) ? std::numeric_limits<float>::infinity() : x;
}

void reorder_line(CorLine& line) {
    std::stable_sort(line.chars.begin(), line.chars.end(),
                     [](const CorChar& p, const CorChar& q) { return position_key(p) < position_key(q); });
    std::vector<uint32_t> text(line.chars.size());
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint32_t>(line.chars[i].cp);
    CorTextExtractor::BidiLevelTarget target{text.data(), &line.chars};
    cv_bidi_direction direction = 3;
    cv_bidi_fragment_text(nullptr, text.data(), text.size(), &direction, &CorTextExtractor::set_char_bidi_levels,
                          &target, 0);
    int max_level = 0;
    for (const CorChar& ch : line.chars) max_level = std::max(max_level, ch.bidi);
    for (int level = max_level; level >= 1; --level)
        reverse_runs(line.chars, [level](const CorChar& ch) { return ch.bidi >= level; });
}

void finish_line(CorLine& line) {
    line.bbox = Rect{};
    bool first = true;
    int rtl = 0;
    bool visual = false;
    for (const CorChar& ch : line.chars) {
        for (int p = 0; p < 4; ++p) {
            const float x = ch.quad[2 * p], y = ch.quad[2 * p + 1];
            if (first) {
                line.bbox = Rect{x, y, x, y};
                first = false;
            } else {
                line.bbox.x0 = std::min(line.bbox.x0, x);
                line.bbox.y0 = std::min(line.bbox.y0, y);
                line.bbox.x1 = std::max(line.bbox.x1, x);
                line.bbox.y1 = std::max(line.bbox.y1, y);
            }
        }
        if (is_rtl_class(ucdn_get_bidi_class(static_cast<uint32_t>(ch.cp)))) ++rtl;
        visual |= ch.bidi == 3;
    }
    if (rtl > 0)
        reorder_line(line);
    else if (visual)
        reverse_runs(line.chars, [](const CorChar& ch) { return ch.bidi == 3; });
}

}  // namespace

void CorTextExtractor::set_char_bidi_levels(const uint32_t* run, size_t length, int level, int, void* user) {
    auto* target = static_cast<BidiLevelTarget*>(user);
    const size_t start = static_cast<size_t>(run - target->text);
    for (size_t i = 0; i < length && start + i < target->chars->size(); ++i) (*target->chars)[start + i].bidi = level;
}

CorPage CorTextExtractor::finish_page() {
    mark_hyphenated_last_line();
    for (CorBlock& block : blocks) {
        if (block.type != kCorBlockText) continue;
        if (block.lines.empty()) {
            block.bbox = Rect{};
            continue;
        }
        for (CorLine& line : block.lines) finish_line(line);
        block.bbox = block.lines.front().bbox;
        for (size_t i = 1; i < block.lines.size(); ++i) {
            const Rect& r = block.lines[i].bbox;
            block.bbox.x0 = std::min(block.bbox.x0, r.x0);
            block.bbox.y0 = std::min(block.bbox.y0, r.y0);
            block.bbox.x1 = std::max(block.bbox.x1, r.x1);
            block.bbox.y1 = std::max(block.bbox.y1, r.y1);
        }
    }
    std::ptrdiff_t removed_before_last = 0;
    for (std::ptrdiff_t i = 0; i < last_line_block; ++i) {
        const CorBlock& b = blocks[static_cast<size_t>(i)];
        if (b.type == kCorBlockText && b.lines.empty()) ++removed_before_last;
    }
    last_line_block -= removed_before_last;
    std::erase_if(blocks, [](const CorBlock& b) { return b.type == kCorBlockText && b.lines.empty(); });
    // Blocks moved: the placement pointers no longer name anything.
    cur_block = nullptr;
    cur_line = nullptr;
    return CorPage{page_box, blocks};
}

}  // namespace CorExtract
