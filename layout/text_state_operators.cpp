#include "layout/text_state_operators.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "document/pdf_lexer.h"
#include "document/pdf_name_text.h"
#include "fonts/font_name_rules.h"
#include "layout/codespace_index.h"
#include "layout/glyph_width_table.h"

namespace CorExtract {

float operand_float(double v) {
    if (v > FLT_MAX) return FLT_MAX;
    if (v < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(v);
}

bool top_numbers(const std::vector<ContentToken>& operands, size_t k, float* out) {
    if (operands.size() < k) return false;
    const size_t first = operands.size() - k;
    for (size_t i = 0; i < k; ++i) {
        if (operands[first + i].kind != kTokenNumber) return false;
        out[i] = operand_float(operands[first + i].number);
    }
    return true;
}

std::string select_font(GraphicsState& gs, const FontResources& fonts, const std::string& name, float size) {
    gs.text.font_size = size;
    gs.unicode_map = nullptr;
    gs.width_map = nullptr;
    gs.width_table = nullptr;
    gs.w2_map = nullptr;
    gs.codespaces = nullptr;
    gs.codespace_index = nullptr;
    gs.code_bytes = 1;
    gs.default_width = 0.55f;
    gs.ascent = 0.8f;
    gs.descent = -0.2f;
    gs.italic = false;
    gs.bold = false;
    gs.serif = true;
    gs.monospace = false;
    gs.text.wmode = 0;

    gs.bold = font_name_says_bold(to_lower_ascii(normalize_base_font_name(name)));
    if (fonts.matrices)
        if (auto it = fonts.matrices->find(name); it != fonts.matrices->end())
            gs.italic = std::fabs(it->second[2]) > 0.0001f;
    if (fonts.code_bytes)
        if (auto it = fonts.code_bytes->find(name); it != fonts.code_bytes->end() && it->second > 0)
            gs.code_bytes = it->second;
    if (fonts.codespaces)
        if (auto it = fonts.codespaces->find(name);
            it != fonts.codespaces->end() && it->second && !it->second->empty()) {
            gs.codespaces = it->second.get();
            gs.codespace_index = &codespace_index_for(*it->second);
            gs.code_bytes = std::max(gs.code_bytes, gs.codespace_index->max_nbytes());
        }
    // Codes are at most four bytes, whatever a damaged map claims.
    gs.code_bytes = std::clamp(gs.code_bytes, 1, CodespaceIndex::kMaxCodeBytes);
    if (fonts.unicode)
        if (auto it = fonts.unicode->find(name); it != fonts.unicode->end()) gs.unicode_map = it->second.get();
    std::string base_name;
    if (fonts.vertical_metrics)
        if (auto it = fonts.vertical_metrics->find(name); it != fonts.vertical_metrics->end()) {
            const CorFontVerticalMetrics& vm = it->second;
            gs.bold = vm.bold;
            gs.italic = vm.italic;
            gs.serif = vm.serif;
            gs.monospace = vm.monospace;
            gs.text.wmode = vm.wmode;
            gs.ascent = vm.ascent;
            gs.descent = vm.descent;
            base_name = vm.base_font;
        }
    if (fonts.widths)
        if (auto it = fonts.widths->find(name); it != fonts.widths->end() && it->second) {
            const FontWidths& widths = *it->second;
            gs.width_map = &widths;
            gs.width_table = &glyph_width_table_for(widths);
            const FontWidthMap& listed = widths.listed();
            if (auto d = listed.find(kWidthKeyDefault); d != listed.end()) gs.default_width = d->second;
            if (auto i = listed.find(kWidthKeyItalic); i != listed.end() && i->second > 0) gs.italic = true;
            if (auto b = listed.find(kWidthKeyBold); b != listed.end() && b->second > 0) gs.bold = true;
        }
    if (fonts.w2)
        if (auto it = fonts.w2->find(name); it != fonts.w2->end()) gs.w2_map = it->second.get();
    // The name is decoded already (content names are read decoded): only its bytes become text.
    return base_name.empty() ? name_bytes_as_utf8(name) : base_name;
}

void translate_line_matrix(TextState& ts, float tx, float ty) {
    ts.tlm[4] += tx * ts.tlm[0] + ty * ts.tlm[2];
    ts.tlm[5] += tx * ts.tlm[1] + ty * ts.tlm[3];
    ts.tm = ts.tlm;
}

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

bool apply_state_operator(GraphicsState& gs, uint32_t op, const std::vector<ContentToken>& operands,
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
                std::string shown = select_font(gs, fonts, operands[k - 2].name, operand_float(operands[k - 1].number));
                if (font_name) *font_name = std::move(shown);
            }
            return true;
        }
        case "gs"_op: {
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

const ContentToken* quoted_string(uint32_t op, const std::vector<ContentToken>& operands) {
    const size_t k = operands.size();
    if (k == 0 || operands[k - 1].kind != kTokenString) return nullptr;
    if (op == "'"_op) return &operands[k - 1];
    if (op == "\""_op && k >= 3 && operands[k - 3].kind == kTokenNumber && operands[k - 2].kind == kTokenNumber)
        return &operands[k - 1];
    return nullptr;
}

}  // namespace CorExtract
