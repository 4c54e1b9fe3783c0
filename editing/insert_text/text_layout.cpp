#include "editing/insert_text/text_layout.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

#include <hb.h>

#include "editing/insert_text/font_choice.h"
#include "editing/insert_text/text_codepoints.h"
#include "layout/bidi.h"
#include "layout/ucdn.h"

namespace Corvane {

namespace {

// The resolver sees at most this many code points ahead. Within that window the choice is the
// one for the whole piece; a covered stretch that runs past it is extended window by window
// while the resolver keeps choosing the same slot. Without the bound, a long piece that keeps
// falling back to single uncovered code points costs quadratic time.
constexpr size_t kResolverWindow = 256;

constexpr uint32_t kTab = 9, kLineFeed = 10, kCarriageReturn = 13, kSpace = 32;

bool slot_takes(const FontSlot& slot, uint32_t cp) {
    if (cp == kTab || cp == kLineFeed || cp == kCarriageReturn || cp == kSpace) return true;
    return cp <= 0x10FFFF && cp < slot.coverage.size() && slot.coverage[cp];
}

size_t covered_prefix(const FontSlot& slot, const uint32_t* cps, size_t count) {
    size_t n = 0;
    while (n < count && slot_takes(slot, cps[n])) ++n;
    return n;
}

bool script_joins(int script) { return script == UCDN_SCRIPT_COMMON || script == UCDN_SCRIPT_INHERITED; }

bool is_control(uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

void record_glyph_codepoints(FontSlot* slot, const hb_glyph_info_t* info, unsigned count, bool rtl,
                             size_t item_end, const std::vector<uint32_t>& text, std::set<uint32_t>* uncovered) {
    for (unsigned i = 0; i < count; ++i) {
        const size_t c = info[i].cluster;
        size_t d = 0;
        bool found = false;
        if (rtl) {
            for (unsigned k = i; k-- > 0;)
                if (info[k].cluster != c) {
                    d = info[k].cluster;
                    found = true;
                    break;
                }
        } else {
            for (unsigned k = i + 1; k < count; ++k)
                if (info[k].cluster != c) {
                    d = info[k].cluster;
                    found = true;
                    break;
                }
        }
        // The last cluster of the item runs to the item's end, so a closing ligature keeps
        // every code point it stands for.
        if (!found) d = item_end;
        if (d <= c || d > item_end) d = c < item_end ? item_end : c + 1;
        if (info[i].codepoint == 0) {
            // Glyph 0 draws no character: it must not read back as one.
            if (uncovered) {
                for (size_t k = c; k < d && k < text.size(); ++k)
                    if (!is_control(text[k])) uncovered->insert(text[k]);
            }
            continue;
        }
        if (!slot) continue;
        auto [it, inserted] = slot->glyph_unicodes.try_emplace(info[i].codepoint);
        if (!inserted) continue;  // the first mapping recorded for a glyph stays
        for (size_t k = c; k < d && k < text.size(); ++k) it->second.push_back(text[k]);
    }
}

void shape_item(ShapingContext& ctx, FontSlot* slot, size_t offset, size_t length, int level) {
    const std::vector<uint32_t>& text = *ctx.codepoints;
    hb_buffer_t* buffer = hb_buffer_create();
    // The whole text goes in so that HarfBuzz sees the characters around the item as context;
    // clusters are then indexes into the whole text.
    hb_buffer_add_utf32(buffer, text.data(), static_cast<int>(text.size()), static_cast<unsigned>(offset),
                        static_cast<int>(length));
    hb_buffer_guess_segment_properties(buffer);
    const bool rtl = (level % 2) != 0;
    hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);

    hb_font_t* font = nullptr;
    if (slot) font = slot->embedded_hb_font ? slot->embedded_hb_font : slot->hb_font;
    if (!font) font = hb_font_get_empty();
    const unsigned upem = hb_face_get_upem(hb_font_get_face(font));
    // FontSlot fonts have their pixel size set to units per em: positions are font units x 64.
    const float scale = ctx.size / (upem == 0 ? 64000.0f : static_cast<float>(upem) * 64.0f);

    hb_shape(font, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    for (unsigned i = 0; i < count; ++i) {
        LogicalGlyph g;
        g.gid = info[i].codepoint;
        g.x_advance = static_cast<float>(pos[i].x_advance) * scale;
        g.y_advance = static_cast<float>(pos[i].y_advance) * scale;
        g.x_offset = static_cast<float>(pos[i].x_offset) * scale;
        g.y_offset = static_cast<float>(pos[i].y_offset) * scale;
        g.level = level;
        g.cluster = info[i].cluster;
        g.font_name = slot ? &slot->resource_name : nullptr;
        g.slot = slot;
        ctx.glyphs->push_back(g);
    }
    record_glyph_codepoints(slot, info, count, rtl, offset + length, text, ctx.uncovered);
    hb_buffer_destroy(buffer);
}

void shape_piece(ShapingContext& ctx, const uint32_t* run, size_t run_start, size_t begin, size_t end, int level) {
    size_t j = begin;
    while (j < end) {
        size_t window_end = std::min(end, j + kResolverWindow);
        std::vector<uint32_t> ahead(run + j, run + window_end);
        FontSlot* slot = ctx.resolver(ahead);
        // The best font for the stretch may lack its first character while another font has
        // it: that character goes to the font that has it rather than becoming glyph 0.
        if (slot && !slot_takes(*slot, run[j])) {
            std::vector<uint32_t> first(1, run[j]);
            FontSlot* alone = ctx.resolver(first);
            if (alone && slot_takes(*alone, run[j])) slot = alone;
        }
        size_t n;
        if (slot) {
            n = covered_prefix(*slot, run + j, window_end - j);
            while (j + n == window_end && window_end < end && slot_takes(*slot, run[window_end])) {
                const size_t next_end = std::min(end, window_end + kResolverWindow);
                std::vector<uint32_t> more(run + window_end, run + next_end);
                if (ctx.resolver(more) != slot) break;
                n += covered_prefix(*slot, run + window_end, next_end - window_end);
                window_end = next_end;
            }
            n = std::max<size_t>(n, 1);
        } else {
            n = end - j;
        }
        // The subset must hold every character shaped with the slot, also those the resolver was
        // not asked about as part of this stretch (a character handed to another font alone).
        if (slot) slot->used_codepoints.insert(run + j, run + j + n);
        shape_item(ctx, slot, run_start + j, n, level);
        j += n;
    }
}

// Shaping appends each right-to-left item in HarfBuzz's output order (clusters decreasing);
// turning those stretches around gives the logical order that line breaking and rule L2 need.
std::vector<LogicalGlyph> to_logical_order(std::vector<LogicalGlyph> glyphs) {
    size_t i = 0;
    while (i < glyphs.size()) {
        if (glyphs[i].level % 2 == 0) {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < glyphs.size() && glyphs[j].level == glyphs[i].level && glyphs[j].cluster <= glyphs[j - 1].cluster)
            ++j;
        std::reverse(glyphs.begin() + static_cast<std::ptrdiff_t>(i), glyphs.begin() + static_cast<std::ptrdiff_t>(j));
        i = j;
    }
    return glyphs;
}

bool is_line_end_white(uint32_t cp) {
    return cp == kSpace || cp == kTab || ucdn_get_bidi_class(cp) == UCDN_BIDI_CLASS_WS;
}

std::vector<ShapedLine> break_lines(const std::vector<LogicalGlyph>& glyphs, const std::vector<uint32_t>& text,
                                    float max_width, int paragraph_level) {
    std::vector<ShapedLine> lines;
    std::vector<LogicalGlyph> line;
    float w = 0.0f;
    std::optional<size_t> k;
    float w_k = 0.0f;
    auto finish = [&](std::vector<LogicalGlyph>& glyphs_of_line, float width) {
        // Rule L1: white space at the end of a line takes the paragraph level, so a line broken
        // after a space keeps that space at the paragraph's far end instead of inside the text.
        for (size_t i = glyphs_of_line.size(); i-- > 0;) {
            const uint32_t c = glyphs_of_line[i].cluster;
            if (c >= text.size() || !is_line_end_white(text[c])) break;
            glyphs_of_line[i].level = paragraph_level;
        }
        lines.push_back(make_shaped_line(glyphs_of_line, width));
        lines.back().paragraph_level = paragraph_level;
        glyphs_of_line.clear();
    };
    // A line ends at a wrap without the spaces it broke at, and the next does not start with them.
    auto space_at = [&](const LogicalGlyph& g) { return g.cluster < text.size() && text[g.cluster] == kSpace; };
    auto finish_wrapped = [&](std::vector<LogicalGlyph>& glyphs_of_line, float width) {
        while (!glyphs_of_line.empty() && space_at(glyphs_of_line.back())) {
            width -= glyphs_of_line.back().x_advance;
            glyphs_of_line.pop_back();
        }
        if (!glyphs_of_line.empty()) finish(glyphs_of_line, std::max(0.0f, width));
    };
    bool after_wrap = false;
    for (const LogicalGlyph& g : glyphs) {
        const uint32_t cp = g.cluster < text.size() ? text[g.cluster] : 0;
        if (cp == kLineFeed) {
            finish(line, w);
            w = 0.0f;
            k.reset();
            after_wrap = false;
            continue;
        }
        if (cp == kSpace && after_wrap && line.empty()) continue;
        after_wrap = false;
        if (cp == kSpace) {
            k = line.size();
            w_k = w;
        }
        if (w + g.x_advance > max_width && !line.empty()) {
            if (!k) {
                finish(line, w);
                w = 0.0f;
            } else if (const size_t at = *k; at < line.size()) {
                std::vector<LogicalGlyph> moved(line.begin() + static_cast<std::ptrdiff_t>(at + 1), line.end());
                line.erase(line.begin() + static_cast<std::ptrdiff_t>(at), line.end());
                finish_wrapped(line, w_k);
                line = std::move(moved);
                w = 0.0f;
                for (const LogicalGlyph& m : line) w += m.x_advance;
                k.reset();
                // The moved word plus this glyph may still be too wide: cut it like any word
                // without a space, so no line of several glyphs exceeds the limit.
                if (w + g.x_advance > max_width && !line.empty()) {
                    finish(line, w);
                    w = 0.0f;
                }
            } else {
                // The space itself overflows: the line ends before it, and it opens no line.
                finish_wrapped(line, w_k);
                w = 0.0f;
                k.reset();
                after_wrap = true;
                continue;
            }
        }
        line.push_back(g);
        w += g.x_advance;
    }
    if (!line.empty()) finish(line, w);
    return lines;
}

}  // namespace

void shape_run(const uint32_t* run, size_t length, int level, int /*script*/, void* context) {
    ShapingContext& ctx = *static_cast<ShapingContext*>(context);
    if (ctx.error) return;
    try {
        const size_t run_start = static_cast<size_t>(run - ctx.codepoints->data());
        size_t p = 0;
        while (p < length) {
            int script = ucdn_get_script(run[p]);
            size_t end = p + 1;
            while (end < length) {
                const int s = ucdn_get_script(run[end]);
                if (s == script || script_joins(s)) {
                    ++end;
                } else if (script_joins(script)) {
                    script = s;
                    ++end;
                } else {
                    break;
                }
            }
            shape_piece(ctx, run, run_start, p, end, level);
            p = end;
        }
    } catch (...) {
        ctx.error = std::current_exception();
    }
}

std::vector<ShapedLine> layout_text(const std::string& text, const FontResolver& resolver, float size,
                                    float max_width, std::set<uint32_t>* uncovered) {
    if (text.empty()) return {};
    const std::vector<uint32_t> codepoints = utf8_to_utf32(text);
    if (codepoints.empty()) return {};
    if (!resolver) throw std::bad_function_call();
    // HarfBuzz takes text lengths as int.
    if (codepoints.size() > static_cast<size_t>(INT_MAX)) throw std::length_error("text too long to shape");
    // Each paragraph (up to and including its line feed) takes its direction from its own first
    // strong character, so "English\nעברית" gives a left-to-right and a right-to-left paragraph.
    std::vector<ShapedLine> lines;
    for (size_t start = 0; start < codepoints.size();) {
        size_t end = start;
        while (end < codepoints.size() && codepoints[end] != kLineFeed) ++end;
        if (end < codepoints.size()) ++end;  // the line feed ends its paragraph
        std::vector<LogicalGlyph> glyphs;
        ShapingContext context{&codepoints, &glyphs, resolver, size, nullptr, uncovered};
        cv_bidi_direction direction = 3;  // detect from the first strong character
        // Exceptions are kept in the context rather than thrown through the C-style bidi walk.
        cv_bidi_fragment_text(nullptr, codepoints.data() + start, end - start, &direction, shape_run, &context, 0);
        if (context.error) std::rethrow_exception(context.error);
        std::vector<ShapedLine> paragraph =
            break_lines(to_logical_order(std::move(glyphs)), codepoints, max_width, direction == 1 ? 1 : 0);
        for (ShapedLine& line : paragraph) lines.push_back(std::move(line));
        start = end;
    }
    return lines;
}

FontSlot* record_used_font(const CorInsertTextTask& task, std::vector<uint32_t>& codepoints) {
    FontSlot* slot = resolve_font_for_text(task, codepoints);
    if (slot) {
        slot->used = true;
        slot->used_codepoints.insert(codepoints.begin(), codepoints.end());
    }
    return slot;
}

}  // namespace Corvane
