// The operators that move the text state and the matrices (cm, BT, Tf, gs, Tc, Tw, Tz, TL, Ts, Tm,
// Td, TD, T*, the line move of ' and ") and the font they select. The page reader and the
// redactor both act on them here, so that a glyph lies where the reader shows it whichever of the
// two reads the content.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "fonts/font_map_types.h"
#include "layout/content_operands.h"
#include "layout/interpreter_state.h"

namespace CorExtract {

class FontSelections;

// The fonts one content level can select, by resource name. Any map may be absent.
struct FontResources {
    const PageFontUnicodeMap* unicode = nullptr;
    const PageFontWidthMap* widths = nullptr;
    const PageFontCodeBytesMap* code_bytes = nullptr;
    const PageFontCodeSpaceMap* codespaces = nullptr;
    const PageFontMatrixMap* matrices = nullptr;
    const PageFontVerticalMetricsMap* vertical_metrics = nullptr;
    const PageFontW2Map* w2 = nullptr;
    const StateFontMap* state_fonts = nullptr;
    // When set, the fonts selected from these resources are resolved once and keep their page font
    // id there, which select_font then sets itself.
    FontSelections* selections = nullptr;
};

// What selecting a font sets in the graphics state, but the size: the font's entries in the
// resources, looked up by name, and what its name and metrics say of its style.
struct FontSelection {
    const FontUnicodeMap* unicode_map = nullptr;
    const FontWidths* width_map = nullptr;
    GlyphWidthTable* width_table = nullptr;
    const FontW2Map* w2_map = nullptr;
    const std::vector<CorCodeSpaceRange>* codespaces = nullptr;
    const CodespaceIndex* codespace_index = nullptr;
    int code_bytes = 1;
    float default_width = 0.55f;
    float ascent = 0.8f;
    float descent = -0.2f;
    bool italic = false;
    bool bold = false;
    bool serif = true;
    bool monospace = false;
    int wmode = 0;
    std::string shown_name;  // its base font, else the resource name as text
};

// Font `name` of `fonts`; a name the resources lack gives the defaults.
FontSelection resolve_font(const FontResources& fonts, const std::string& name);

// Makes `font` at `size` current.
void apply_font(GraphicsState& gs, const FontSelection& font, float size);

// Operand values beyond the float range become the largest float of their sign rather than an
// out-of-range conversion.
float operand_float(double v);

// The topmost k operands as floats when they are all numbers.
bool top_numbers(Operands operands, size_t k, float* out);

// Makes font `name` at `size` current: its code lengths, widths, vertical metrics and style. A
// name the resources lack leaves the defaults. Returns the name the font is shown by (its base
// font, else the resource name as text), or empty when the resources' selections set the font's
// page id themselves.
std::string select_font(GraphicsState& gs, const FontResources& fonts, const std::string& name, float size);

// tlm = [1 0 0 1 tx ty] x tlm; tm = tlm.
void translate_line_matrix(TextState& ts, float tx, float ty);

// The pen moved by a number of a TJ array (thousandths of text space, against the writing
// direction).
void move_by_adjustment(TextState& ts, float number);

// Applies op when it is one of the operators above (with ' and ", only the line move and the
// spacing; showing their string is the caller's), operands that do not fit leaving the state as
// it was. Returns whether op is one of them; `font_name` gets the shown name of a font selected.
bool apply_state_operator(GraphicsState& gs, uint32_t op, Operands operands,
                          const FontResources& fonts, std::string* font_name = nullptr);

// Whether a ' or " with these operands shows its string (after apply_state_operator moved the
// line): the string on top, and for " two numbers before it.
const ContentToken* quoted_string(uint32_t op, Operands operands);

}  // namespace CorExtract
