// Glyph widths measured from a font program through FreeType, for the codes a font dictionary
// leaves without a width.
#pragma once

#include "document/cor_pdf_object.h"
#include "fonts/font_map_types.h"

namespace CorExtract {

class CorPdfDocument;

// Adds horiAdvance / units-per-em for codes (CIDs for Type0 fonts) missing from `widths`; never
// changes an existing entry. `unicode` is the font's Unicode map, or null. The face is the
// embedded program, else the first standard-14 substitute file that opens.
void add_freetype_widths(CorPdfDocument& doc, const CorPdfObject& font, const FontUnicodeMap* unicode,
                         FontWidthMap& widths);

// The first descendant font of a font whose /Subtype is Type0.
bool load_descendant_font(CorPdfDocument& doc, const CorPdfObject& font, CorPdfObject& out);

}  // namespace CorExtract
