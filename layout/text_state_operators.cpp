/*
 * Turns the operands of one content operator into changes of the graphics state.
 * apply_state_operator is the entry: it reads numbers through top_numbers, and Tf and gs go on to
 * select_font, which either leaves the work to the shared selections or gathers a FontSelection
 * with resolve_font and copies it in with apply_font. Line moves change tlm and restart tm from
 * it, while move_by_adjustment shifts tm alone. For ' and " the caller applies the operator first
 * and then asks quoted_string for the string to show.
 */
#include "layout/text_state_operators.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "document/pdf_lexer.h"
#include "document/pdf_name_text.h"
#include "fonts/font_name_rules.h"
#include "layout/codespace_index.h"
#include "layout/font_selections.h"
#include "layout/glyph_width_table.h"

namespace CorExtract {

// Infinities are clamped like other large values; NaN fails both comparisons and stays NaN.
float operand_float(double v) {
    if (v > FLT_MAX) return FLT_MAX;
    if (v < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(v);
}

// Counts from the end, so surplus operands underneath are ignored: with seven operands and k = 6
// the first is skipped. On false, out may already be partly written, so its values count only
// after true.
bool top_numbers(Operands operands, size_t k, float* out) {
    if (operands.size() < k) return false;
    const size_t first = operands.size() - k;
    for (size_t i = 0; i < k; ++i) {
        if (operands[first + i].kind != kTokenNumber) return false;
        out[i] = operand_float(operands[first + i].number);
    }
    return true;
}

// The order of the lookups decides which source wins. Bold is first guessed from the resource name
// and italic from the font matrix, then an entry in the vertical metrics replaces both, and last
// the width map may switch either on. A map or entry that is absent leaves what was set before it.
FontSelection resolve_font(const FontResources& fonts, const std::string& name) {
    FontSelection f;
    f.bold = font_name_says_bold(to_lower_ascii(normalize_base_font_name(name)));
    if (fonts.matrices)
        if (auto it = fonts.matrices->find(name); it != fonts.matrices->end())
            f.italic = std::fabs(it->second[2]) > 0.0001f;
    if (fonts.code_bytes)
        if (auto it = fonts.code_bytes->find(name); it != fonts.code_bytes->end() && it->second > 0)
            f.code_bytes = it->second;
    if (fonts.codespaces)
        if (auto it = fonts.codespaces->find(name);
            it != fonts.codespaces->end() && it->second && !it->second->empty()) {
            // The selection borrows this vector, like the maps below, through a raw pointer, so
            // they must outlive every graphics state the selection is applied to.
            f.codespaces = it->second.get();
            f.codespace_index = &codespace_index_for(*it->second);
            // The longer of the two lengths wins: a declared length of 1 with a codespace of
            // two-byte codes gives 2.
            f.code_bytes = std::max(f.code_bytes, f.codespace_index->max_nbytes());
        }
    // Codes are at most four bytes, whatever a damaged map claims.
    f.code_bytes = std::clamp(f.code_bytes, 1, CodespaceIndex::kMaxCodeBytes);
    if (fonts.unicode)
        if (auto it = fonts.unicode->find(name); it != fonts.unicode->end()) f.unicode_map = it->second.get();
    std::string base_name;
    if (fonts.vertical_metrics)
        if (auto it = fonts.vertical_metrics->find(name); it != fonts.vertical_metrics->end()) {
            // These values replace the earlier guesses even when they are false, so a name that
            // sounds bold doesn't keep the flag against the metrics.
            const CorFontVerticalMetrics& vm = it->second;
            f.bold = vm.bold;
            f.italic = vm.italic;
            f.serif = vm.serif;
            f.monospace = vm.monospace;
            f.wmode = vm.wmode;
            f.ascent = vm.ascent;
            f.descent = vm.descent;
            base_name = vm.base_font;
        }
    if (fonts.widths)
        if (auto it = fonts.widths->find(name); it != fonts.widths->end() && it->second) {
            const FontWidths& widths = *it->second;
            f.width_map = &widths;
            f.width_table = &glyph_width_table_for(widths);
            const FontWidthMap& listed = widths.listed();
            // The default width and the style flags sit in the same map as the listed widths,
            // under reserved keys. The style entries can only add: zero or less leaves the flag as
            // it stands.
            if (auto d = listed.find(kWidthKeyDefault); d != listed.end()) f.default_width = d->second;
            if (auto i = listed.find(kWidthKeyItalic); i != listed.end() && i->second > 0) f.italic = true;
            if (auto b = listed.find(kWidthKeyBold); b != listed.end() && b->second > 0) f.bold = true;
        }
    if (fonts.w2)
        if (auto it = fonts.w2->find(name); it != fonts.w2->end()) f.w2_map = it->second.get();
    // The name is decoded already (content names are read decoded): only its bytes become text.
    f.shown_name = base_name.empty() ? name_bytes_as_utf8(name) : std::move(base_name);
    return f;
}

// Every field is written, defaults and null pointers included, so nothing of the previously
// selected font survives into the new one.
void apply_font(GraphicsState& gs, const FontSelection& f, float size) {
    gs.text.font_size = size;
    gs.unicode_map = f.unicode_map;
    gs.width_map = f.width_map;
    gs.width_table = f.width_table;
    gs.w2_map = f.w2_map;
    gs.codespaces = f.codespaces;
    gs.codespace_index = f.codespace_index;
    gs.code_bytes = f.code_bytes;
    gs.default_width = f.default_width;
    gs.ascent = f.ascent;
    gs.descent = f.descent;
    gs.italic = f.italic;
    gs.bold = f.bold;
    gs.serif = f.serif;
    gs.monospace = f.monospace;
    gs.text.wmode = f.wmode;
}

std::string select_font(GraphicsState& gs, const FontResources& fonts, const std::string& name, float size) {
    if (fonts.selections) {
        fonts.selections->select(gs, fonts, name, size);
        return {};
    }
    FontSelection f = resolve_font(fonts, name);
    apply_font(gs, f, size);
    // A member of a local object is not moved implicitly on return; the explicit move saves
    // copying the string.
    return std::move(f.shown_name);
}

// With tlm = [2 0 0 2 10 20], a move of (5, -3) gives the origin (10 + 5 * 2, 20 - 3 * 2) = (20,
// 14). Copying tlm to tm drops whatever the pen advanced on the old line.
void translate_line_matrix(TextState& ts, float tx, float ty) {
    ts.tlm[4] += tx * ts.tlm[0] + ty * ts.tlm[2];
    ts.tlm[5] += tx * ts.tlm[1] + ty * ts.tlm[3];
    ts.tm = ts.tlm;
}

// With font size 12 the number 250 gives d = -3, and a horizontal scaling of 50 halves that to
// -1.5. Vertical writing moves along (c, d) and takes no horizontal scaling. tlm stays put, so the
// next line move still starts from the line's origin.
void move_by_adjustment(TextState& ts, float number) {
    const float d = -number * ts.font_size / 1000.0f;
    if (ts.wmode == 0) {
        const float h = d * ts.horizontal_scaling / 100.0f;
        ts.tm[4] += h * ts.tm[0];
        ts.tm[5] += h * ts.tm[1];
    } else {
        ts.tm[4] += d * ts.tm[2];
        ts.tm[5] += d * ts.tm[3];
    }
}

bool apply_state_operator(GraphicsState& gs, uint32_t op, Operands operands,
                          const FontResources& fonts, std::string* font_name) {
    TextState& ts = gs.text;
    float v[6];
    switch (op) {
        case "BT"_op:
            ts.tm = ts.tlm = kIdentityMatrix;
            return true;
        case "cm"_op:
            if (top_numbers(operands, 6, v)) gs.ctm = multiply_matrix({v[0], v[1], v[2], v[3], v[4], v[5]}, gs.ctm);
            return true;
        case "Tf"_op: {
            // A Tf without a font name is no Tf: neither the font nor the size changes.
            const size_t k = operands.size();
            if (k >= 2 && operands[k - 1].kind == kTokenNumber && operands[k - 2].kind == kTokenName) {
                // When the resources have selections the returned name is empty, and *font_name is
                // then overwritten with that empty string.
                std::string shown = select_font(gs, fonts, operands[k - 2].name, operand_float(operands[k - 1].number));
                if (font_name) *font_name = std::move(shown);
            }
            return true;
        }
        case "gs"_op: {
            // Only the font of a named graphics state is applied here; a name without an entry in
            // state_fonts changes nothing.
            if (fonts.state_fonts && !operands.empty() && operands.back().kind == kTokenName) {
                if (auto it = fonts.state_fonts->find(operands.back().name); it != fonts.state_fonts->end()) {
                    std::string shown = select_font(gs, fonts, it->second.key, it->second.size);
                    if (font_name) *font_name = std::move(shown);
                }
            }
            return true;
        }
        case "Tc"_op:
            if (top_numbers(operands, 1, v)) ts.char_spacing = v[0];
            return true;
        case "Tw"_op:
            if (top_numbers(operands, 1, v)) ts.word_spacing = v[0];
            return true;
        case "Tz"_op:
            // Kept as a percentage, 100 being unscaled; its users divide by 100.
            if (top_numbers(operands, 1, v)) ts.horizontal_scaling = v[0];
            return true;
        case "TL"_op:
            if (top_numbers(operands, 1, v)) ts.leading = v[0];
            return true;
        case "Ts"_op:
            if (top_numbers(operands, 1, v)) ts.rise = v[0];
            return true;
        case "Tm"_op:
            if (top_numbers(operands, 6, v)) ts.tm = ts.tlm = PdfMatrix{v[0], v[1], v[2], v[3], v[4], v[5]};
            return true;
        case "Td"_op:
            if (top_numbers(operands, 2, v)) translate_line_matrix(ts, v[0], v[1]);
            return true;
        case "TD"_op:
            if (top_numbers(operands, 2, v)) {
                // The leading is the downward move with its sign turned: after "0 -14 TD" it is
                // 14, so a following T* moves down by 14 again.
                ts.leading = -v[1];
                translate_line_matrix(ts, v[0], v[1]);
            }
            return true;
        case "T*"_op:
        case "'"_op:
            translate_line_matrix(ts, 0.0f, -ts.leading);
            return true;
        case "\""_op: {
            const size_t k = operands.size();
            // Both numbers are checked before anything is set, so the spacings and the line move
            // happen together or not at all. The operands 2 1 (ab) give word spacing 2 and
            // character spacing 1.
            if (k >= 3 && operands[k - 3].kind == kTokenNumber && operands[k - 2].kind == kTokenNumber) {
                ts.word_spacing = operand_float(operands[k - 3].number);
                ts.char_spacing = operand_float(operands[k - 2].number);
                translate_line_matrix(ts, 0.0f, -ts.leading);
            }
            return true;
        }
        default:
            return false;
    }
}

// The result points into the caller's operands and is valid only as long as they are. For " the
// test on the two numbers matches the one in apply_state_operator, so a string is returned only
// when that operator also set the spacings and moved the line.
const ContentToken* quoted_string(uint32_t op, Operands operands) {
    const size_t k = operands.size();
    if (k == 0 || operands[k - 1].kind != kTokenString) return nullptr;
    if (op == "'"_op) return &operands[k - 1];
    if (op == "\""_op && k >= 3 && operands[k - 3].kind == kTokenNumber && operands[k - 2].kind == kTokenNumber)
        return &operands[k - 1];
    return nullptr;
}

}  // namespace CorExtract
