#include "layout/text_showing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "layout/codespace_index.h"
#include "layout/glyph_placement.h"
#include "layout/cor_text_extractor.h"
#include "layout/glyph_width_table.h"
#include "layout/ucdn.h"
#include "layout/unicode_lookups.h"

namespace CorExtract {

namespace {

// Windows-1252 characters of 128..159; 0 where the code page leaves the position undefined.
constexpr int kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

bool is_scalar(int cp) { return cp >= 1 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF); }

// A code that stands for itself: a control code (a glyph index of a font without a usable
// map, most often) is no text, so it becomes the replacement character. TAB to CR keep their
// meaning as white space and line ends.
int shown_code(int code) { return code >= 0 && code < 32 && !(code >= 9 && code <= 13) ? 0xFFFD : code; }

// A mapped code point that is used as it is: no control, line break or Windows-1252 position
// to clean.
bool is_plain_mapped(int v) { return v >= 32 && !(v >= 128 && v <= 159) && is_scalar(v); }

// The code points of one code, and the first of them apart: reading it from the lookup spares
// most glyphs a wait on the map's memory.
struct CodePoints {
    int first;
    std::span<const int> all;  // all[0] == first
};

// Code points of one code: the font's mapping, cleaned of controls that would break lines or
// words apart, else the code itself. The result points into the font's map or into `scratch`,
// which the caller keeps across codes so that no code allocates.
CodePoints unicode_of(const GraphicsState& gs, int code, std::vector<int>& scratch, UnicodeLookups& lookups) {
    if (gs.unicode_map && !gs.unicode_map->empty()) {
        const UnicodeLookups::Found found = lookups.find(*gs.unicode_map, code, is_plain_mapped);
        if (!found.mapped.empty()) {
            const std::span<const int> mapped = found.mapped;
            if (found.plain) return CodePoints{found.first, mapped};
            scratch.assign(mapped.begin(), mapped.end());
            bool control = false;
            for (int& v : scratch) {
                if (v >= 8 && v <= 13) v = 32;
                if (v >= 128 && v <= 159 && kWindows1252High[v - 128] != 0) v = kWindows1252High[v - 128];
                if (v >= 0 && v <= 31) control = true;
            }
            if (!control) {
                std::erase_if(scratch, [](int v) { return !is_scalar(v); });
                if (!scratch.empty()) return CodePoints{scratch[0], scratch};
            }
        }
    }
    scratch.assign(1, shown_code(code));
    return CodePoints{scratch[0], scratch};
}

void emit(InterpreterRun& run, int cp, float advance, float spacing, const PdfMatrix& m, bool primary) {
    if (cp < 1 || cp > 0x10FFFF) cp = 0xFFFD;
    CorGlyph glyph = shown_glyph(run, cp);
    glyph.spacing = spacing;
    glyph.advance = advance;
    glyph.matrix = m;
    glyph.primary = primary;
    run.extractor.add_char(glyph);
}

// A glyph as itself: its first code point, placed by its own origin and advance.
void emit_glyph(InterpreterRun& run, const ShownGlyph& g) {
    emit(run, g.first_cp, g.advance, g.spacing, g.matrix, true);
}

PendingActualText* topmost_actual_text(ActualTextStack& stack) {
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (!it->empty()) return &*it;
    return nullptr;
}

// Lines the glyphs up with the pending ActualText T: a common prefix and suffix keep the glyphs,
// the middle takes T's code points, and what T has beyond the glyphs either waits for the next
// string or, when a suffix closes the match, is placed at the end of the middle.
void emit_with_actual_text(InterpreterRun& run, const std::vector<ShownGlyph>& glyphs, PendingActualText& t) {
    const size_t u = glyphs.size();
    if (u == 0) return;
    size_t p = 0;
    const size_t limit = std::min(t.size(), u);
    while (p < limit && t[p] == glyphs[p].first_cp) ++p;
    for (size_t i = 0; i < p; ++i)
        if (!glyphs[i].culled) emit_glyph(run, glyphs[i]);
    if (p == u) {
        t.drop_front(u);
        return;
    }
    size_t w = u;
    size_t j = t.size();
    while (std::min(w, j) > p && t[j - 1] == glyphs[w - 1].first_cp) {
        --w;
        --j;
    }
    // The middle glyphs are what the ActualText stands for: once its characters are used up the
    // remaining glyphs show nothing of their own, and the last character's box stretches over
    // them (an fi ligature's text covering the glyphs f and i reads "fi" once).
    size_t ti = p;
    size_t last = w;  // glyph of the last middle character, while it waits to be emitted
    int last_cp = 0;
    bool last_primary = true;
    float last_advance = 0.0f, last_spacing = 0.0f;
    const auto flush = [&] {
        if (last == w) return;
        emit(run, last_cp, last_advance, last_spacing, glyphs[last].matrix, last_primary);
        last = w;
    };
    for (size_t i = p; i < w; ++i) {
        const ShownGlyph& g = glyphs[i];
        if (g.culled) continue;
        if (ti < j) {
            flush();
            const int x = t[ti++];
            last = i;
            last_cp = x != -1 ? x : g.first_cp;
            last_primary = x != -1;
            last_advance = g.advance;
            last_spacing = g.spacing;
        } else if (last != w && run.gs.text.wmode == 0) {
            const PdfMatrix& m = glyphs[last].matrix;
            const float axis = m[0] * m[0] + m[1] * m[1];
            const float end_x = g.matrix[4] + g.advance * g.matrix[0], end_y = g.matrix[5] + g.advance * g.matrix[1];
            const float reach = axis > 0.0f ? ((end_x - m[4]) * m[0] + (end_y - m[5]) * m[1]) / axis : 0.0f;
            if (reach > last_advance) last_advance = reach;
            last_spacing = g.spacing;
        }
    }
    flush();
    if (w < u) {
        if (ti < j) {
            PdfMatrix anchor = kIdentityMatrix;
            if (w > 0) {
                const ShownGlyph& g = glyphs[w - 1];
                anchor = g.matrix;
                // A vertical glyph's matrix already sits at its end.
                if (run.gs.text.wmode == 0) {
                    anchor[4] += g.advance * g.matrix[0];
                    anchor[5] += g.advance * g.matrix[1];
                }
            }
            for (size_t k = ti; k < j; ++k) emit(run, t[k], 0.0f, 0.0f, anchor, false);
        }
        for (size_t i = w; i < u; ++i)
            if (!glyphs[i].culled) emit_glyph(run, glyphs[i]);
        t.clear();
        return;
    }
    t.drop_front(ti);
}

}  // namespace

void next_multibyte_code(const GraphicsState& gs, const std::vector<uint8_t>& bytes, size_t p, int& code,
                         size_t& n) {
    const size_t r = bytes.size() - p;
    n = std::min(static_cast<size_t>(std::max(gs.code_bytes, 1)), r);
    if (n <= 1) {
        n = 1;
        code = bytes[p];
        return;
    }
    auto big_endian = [&](size_t k) {
        uint32_t v = 0;
        for (size_t i = 0; i < k; ++i) v = (v << 8) | bytes[p + i];
        return v;
    };
    if (gs.codespaces && !gs.codespaces->empty() && gs.codespace_index) {
        for (size_t k = n; k >= 1; --k) {
            const uint32_t v = big_endian(k);
            if (gs.codespace_index->contains(static_cast<int>(k), v)) {
                code = static_cast<int>(v);
                n = k;
                return;
            }
        }
        // Bytes no range holds whole make one code of the length of a range their first byte
        // begins, as the renderers read them: taken one by one, the glyphs after them stood
        // elsewhere than drawn.
        n = std::min(static_cast<size_t>(std::max(gs.codespace_index->partial_length(bytes[p]), 1)), r);
        code = static_cast<int>(big_endian(n));
        return;
    }
    code = static_cast<int>(big_endian(n));
}

int next_bidi_flag(GraphicsState& gs, int cp) {
    // What the class gives: 1 for strong right-to-left and Arabic numbers, -1 for the previous
    // flag, 0 otherwise. Most shown text is ASCII, answered from a table of the same rule.
    const auto flag_of_class = [](int cls) {
        if (cls == UCDN_BIDI_CLASS_R || cls == UCDN_BIDI_CLASS_AL || cls == UCDN_BIDI_CLASS_AN) return 1;
        return (cls >= UCDN_BIDI_CLASS_CS && cls <= UCDN_BIDI_CLASS_ON) ? -1 : 0;
    };
    static const std::array<int8_t, 128> ascii = [&] {
        std::array<int8_t, 128> t{};
        for (uint32_t c = 0; c < t.size(); ++c) t[c] = static_cast<int8_t>(flag_of_class(ucdn_get_bidi_class(c)));
        return t;
    }();
    const int flag = (cp >= 0 && cp < 128) ? ascii[static_cast<size_t>(cp)]
                                           : flag_of_class(ucdn_get_bidi_class(static_cast<uint32_t>(cp)));
    const int bidi = flag < 0 ? gs.prev_bidi : flag;
    gs.prev_bidi = bidi;
    return bidi;
}

uint32_t shown_font(InterpreterRun& run) {
    uint32_t& font = run.gs.text.font;
    if (font == kNoFont) font = run.extractor.intern_font("Unknown");
    return font;
}

uint32_t shown_text_color(const GraphicsState& gs) {
    return (gs.render_mode == 1 || gs.render_mode == 5) ? gs.stroke_rgb : gs.fill_rgb;
}

CorGlyph shown_glyph(InterpreterRun& run, int cp) {
    GraphicsState& gs = run.gs;
    CorGlyph glyph;
    glyph.cp = cp;
    glyph.bidi = next_bidi_flag(gs, cp);
    glyph.font = shown_font(run);
    glyph.font_size = gs.text.font_size;
    glyph.color = shown_text_color(gs);
    glyph.bold = gs.bold;
    glyph.italic = gs.italic;
    glyph.serif = gs.serif;
    glyph.mono = gs.monospace;
    glyph.wmode = gs.text.wmode;
    glyph.ascender = gs.ascent;
    glyph.descender = gs.descent;
    return glyph;
}

bool glyph_box_outside_clip(const GraphicsState& gs, const PdfMatrix& m, float width) {
    const float s = std::sqrt(std::fabs(m[0] * m[3] - m[1] * m[2]));
    if (!(s > 0.0f)) return false;
    float ux = m[0], uy = m[1];
    if (gs.text.wmode != 0) {
        ux = -m[2];
        uy = -m[3];
    }
    const float len = std::sqrt(ux * ux + uy * uy);
    if (!(len > 0.0f)) return false;
    ux /= len;
    uy /= len;
    const float p0x = m[4], p0y = m[5];
    const float p1x = p0x + width * (gs.text.wmode == 0 ? m[0] : m[2]);
    const float p1y = p0y + width * (gs.text.wmode == 0 ? m[1] : m[3]);
    const float asc = (std::isfinite(gs.ascent) && gs.ascent > 0.01f) ? gs.ascent : 0.8f;
    const float desc = (std::isfinite(gs.descent) && gs.descent < -0.01f) ? -gs.descent : 0.2f;
    const float nx = -uy, ny = ux;
    const float xs[4] = {p0x + asc * s * nx, p1x + asc * s * nx, p0x - desc * s * nx, p1x - desc * s * nx};
    const float ys[4] = {p0y + asc * s * ny, p1y + asc * s * ny, p0y - desc * s * ny, p1y - desc * s * ny};
    for (int i = 0; i < 4; ++i)
        if (std::isnan(xs[i]) || std::isnan(ys[i])) return false;
    const float min_x = std::min({xs[0], xs[1], xs[2], xs[3]}), max_x = std::max({xs[0], xs[1], xs[2], xs[3]});
    const float min_y = std::min({ys[0], ys[1], ys[2], ys[3]}), max_y = std::max({ys[0], ys[1], ys[2], ys[3]});
    return max_x <= gs.clip.x0 || max_y <= gs.clip.y0 || min_x >= gs.clip.x1 || min_y >= gs.clip.y1;
}

void show_text_string(InterpreterRun& run, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return;
    GraphicsState& gs = run.gs;

    // Only ActualText alignment needs the whole string; otherwise each glyph goes out as it is
    // placed, which keeps a long string from holding a record per byte.
    PendingActualText* actual = topmost_actual_text(run.actual_text);
    std::vector<ShownGlyph> glyphs;
    if (actual) glyphs.reserve(bytes.size());
    thread_local std::vector<int> scratch;
    UnicodeLookups& lookups = page_unicode_lookups();
    place_glyphs(gs, bytes, [&](const PlacedGlyph& placed) {
        // Read where placing left it: a copy of a glyph just stored field by field reads it back
        // in wider pieces, which waits for the stores.
        const ShownGlyph& shown = placed.shown;
        const bool culled = glyph_outside_clip(gs, shown.matrix, shown.advance);
        const CodePoints cps = unicode_of(gs, placed.code, scratch, lookups);
        if (actual) {
            ShownGlyph& g = glyphs.emplace_back();
            g.first_cp = cps.first;
            g.advance = shown.advance;
            g.spacing = shown.spacing;
            g.matrix = shown.matrix;
            g.culled = culled;
        } else if (!culled) {
            emit(run, cps.first, shown.advance, shown.spacing, shown.matrix, true);
            for (size_t k = 1; k < cps.all.size(); ++k) emit(run, cps.all[k], 0.0f, 0.0f, shown.matrix, false);
        }
    });
    if (actual) emit_with_actual_text(run, glyphs, *actual);
}

}  // namespace CorExtract
