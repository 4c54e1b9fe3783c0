// Ascent, descent, base name, descriptor flags, weight, style flags and writing mode of a font.
#pragma once

#include <cstddef>
#include <string>

#include "document/cor_pdf_object.h"
#include "fonts/font_map_types.h"

namespace CorExtract {

class CorPdfDocument;

// Family values (ascent, descent) for a base font name; every other field at its default.
CorFontVerticalMetrics fallback_font_metrics(const char* base_name, size_t length);

// The font descriptor text: /FontDescriptor by reference or inline, else (Type0) the first
// descendant's. False with an empty `out` when there is none.
bool load_font_descriptor_dict(CorPdfDocument& doc, const CorPdfObject& font, std::string& out);

// /Encoding as a name, else the /BaseEncoding of the encoding dictionary (referenced or inline).
std::string font_encoding_name(CorPdfDocument& doc, const std::string& font_dict);

// 1 (vertical) or 0: a composite font's writing mode is its encoding CMap's, a predefined CMap's
// own (V, 90ms-RKSJ-V, ...; any other name ending in "-V", such as Identity-V, is vertical), an
// embedded CMap's /WMode (in its stream dictionary or its program), else that of the CMap it
// names by /UseCMap. Any other font: 1 when its encoding name ends in "-V".
int font_writing_mode(CorPdfDocument& doc, const std::string& font_dict);

// Builds the record of one font object (not cached).
CorFontVerticalMetrics build_font_vertical_metrics(CorPdfDocument& doc, int font_num);

}  // namespace CorExtract
