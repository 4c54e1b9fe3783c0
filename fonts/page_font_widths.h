// Glyph widths of a font in em (/Widths, /W and /DW, the font program, fallback tables) and the
// /W2 vertical metrics of composite fonts.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

#include "fonts/font_map_types.h"
#include "fonts/font_widths.h"

namespace CorExtract {

class CorPdfDocument;

// Highest CID a /W or /W2 entry may set; entries outside 0..kMaxCidKey are skipped, so a range
// such as [0 2147483647 500] costs at most 65,536 entries.
constexpr long long kMaxCidKey = 65535;

// Adds the entries of a /W array text (brackets included).
void parse_cid_widths(const std::string& w_array_text, FontWidthMap& widths);
// Adds the entries of a /W2 array text (brackets included).
void parse_cid_w2_array(const std::string& w2_array_text, std::unordered_map<int, CorW2Metrics>& out);
// Width in em of one code when nothing better is known, chosen by the base font name's family.
float fallback_glyph_width(const char* base_name, size_t length, unsigned code);

// Builds the widths of one font object (not cached); a non-empty /W2 map goes to `w2`.
FontWidths build_font_width_map(CorPdfDocument& doc, int font_num, std::shared_ptr<const FontW2Map>& w2);

}  // namespace CorExtract
