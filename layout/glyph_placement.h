// Placing the glyphs of one shown string: its bytes split into codes of the current font, each
// glyph's width, its matrix in user space and the pen's step after it. The page reader places the
// glyphs it shows here and the redactor the glyphs it weighs against its zones, so a glyph is
// where the reader says it is for both (layout/glyph_frame makes the box of either).
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "layout/glyph_width_table.h"
#include "layout/interpreter_state.h"
#include "layout/text_showing.h"

namespace CorExtract {

// The width the current font gives a code, em; its default width where it gives none. Inline,
// as the next two: they run for every glyph.
inline float glyph_width(const GraphicsState& gs, int code) {
    float w;
    if (gs.width_table && gs.width_table->find(code, w)) return w;
    return code == 32 ? 0.33f : gs.default_width;
}

// next_code for a font whose codes may be longer than one byte.
void next_multibyte_code(const GraphicsState& gs, const std::vector<uint8_t>& bytes, size_t p, int& code, size_t& n);

// The next code of the string at p: its value and byte count.
inline void next_code(const GraphicsState& gs, const std::vector<uint8_t>& bytes, size_t p, int& code, size_t& n) {
    if (gs.code_bytes <= 1 || p + 1 >= bytes.size()) {
        n = 1;
        code = bytes[p];
        return;
    }
    next_multibyte_code(gs, bytes, p, code, n);
}

struct PlacedGlyph {
    int code = 0;
    size_t offset = 0;  // of its first byte in the string
    size_t length = 1;  // its bytes
    // The pen's step over the glyph, in thousandths of text space along the writing direction as
    // a TJ number counts it (with the opposite sign): glyph width and character and word spacing.
    float step = 0.0f;
    ShownGlyph shown;   // matrix, advance and spacing as the extractor takes them; `culled` unset
    // Where the glyph's own origin, from which its program draws it, stands in the em space of
    // `shown.matrix`: (0, 0) in horizontal writing; in vertical writing, inside the pen's step
    // whose lower-left corner the matrix stands at.
    std::array<float, 2> own_origin{0.0f, 0.0f};
    // How much further along the first axis of that space poppler puts the own origin: it does
    // not scale the position vector by horizontal scaling, as PDFium and the reader do.
    float own_origin_spread = 0.0f;
};

// Calls visit(const PlacedGlyph&) for every glyph of the string in order, moving the text matrix
// over each. Word spacing applies to the single-byte code 32 only: a two-byte code 0x0020 of a
// composite font is no word break to the spacing.
template <class Visit>
void place_glyphs(GraphicsState& gs, const std::vector<uint8_t>& bytes, Visit&& visit) {
    TextState& ts = gs.text;
    const float size = ts.font_size;
    const float th = ts.horizontal_scaling / 100.0f;
    const bool small = std::fabs(size) <= 0.001f;
    PlacedGlyph g;
    for (size_t p = 0; p < bytes.size();) {
        int code = 0;
        size_t n = 1;
        next_code(gs, bytes, p, code, n);
        g.code = code;
        g.offset = p;
        g.length = n;
        p += n;

        const PdfMatrix& tm = ts.tm;
        PdfMatrix trm;
        float w;
        if (ts.wmode == 1) {
            // The glyph is drawn from its own origin, vx em left of the pen and vy em below it:
            // without a /W2 entry, half its horizontal width (its /W entry, else the default)
            // to the left, as the renderers draw it.
            const float w0 = glyph_width(gs, code);
            float w1y = -1.0f, vx = w0 * 0.5f, vy = 0.88f;
            if (gs.w2_map) {
                if (auto it = gs.w2_map->find(code); it != gs.w2_map->end()) {
                    w1y = it->second.w1y;
                    vx = it->second.vx;
                    vy = it->second.vy;
                } else if (auto dw2 = gs.w2_map->find(-1); dw2 != gs.w2_map->end()) {
                    w1y = dw2->second.w1y;
                    vy = dw2->second.vy;
                }
            }
            w = w1y;
            // The glyph's box is the pen's step, |w1y| em down from the pen and one em across,
            // centred on the glyph as drawn. The matrix sits at the bottom left of the step, so
            // that the glyph runs upwards from it. Horizontal scaling scales the glyph across as
            // it is drawn (mirrors it when negative), though it moves no pen.
            const float left = w0 * 0.5f - vx - 0.5f;
            const auto origin = transform_point(tm, left * size * th, ts.rise + w1y * size);
            trm = {th * size * tm[0], th * size * tm[1], size * tm[2], size * tm[3], origin[0], origin[1]};
            g.own_origin = {-vx - left, -vy - w1y};
            g.own_origin_spread = std::fabs(th) > 1e-6f ? vx - vx / th : 0.0f;
        } else {
            w = glyph_width(gs, code);
            trm = {th * size * tm[0], th * size * tm[1], size * tm[2], size * tm[3],
                   tm[4] + ts.rise * tm[2], tm[5] + ts.rise * tm[3]};
        }
        g.shown = ShownGlyph{};
        g.shown.matrix = multiply_matrix(trm, gs.ctm);

        float spacing;
        if (ts.wmode == 0) {
            spacing = ts.char_spacing + (code == 32 && n == 1 ? ts.word_spacing : 0.0f);
            const float tx = th * (w * size + spacing);
            ts.tm[4] += tx * ts.tm[0];
            ts.tm[5] += tx * ts.tm[1];
            g.shown.advance = w;
            g.shown.spacing = small ? 0.0f : spacing / size;
        } else {
            spacing = ts.char_spacing;
            const float ty = w * size + spacing;
            ts.tm[4] += ty * ts.tm[2];
            ts.tm[5] += ty * ts.tm[3];
            // W2 gives the step as a signed (normally negative) y; the extractor measures along
            // the writing direction, downwards.
            g.shown.advance = -w;
            g.shown.spacing = small ? 0.0f : -spacing / size;
        }
        // The spacing is scaled by the font size as the advance is, sign included: taking the
        // step back for a mirrored font (negative size) undoes it rather than doubling it.
        g.step = (small ? w + spacing : w + spacing / size) * 1000.0f;
        visit(static_cast<const PlacedGlyph&>(g));
    }
}

}  // namespace CorExtract
