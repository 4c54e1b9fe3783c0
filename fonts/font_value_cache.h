// The value of one font object for each per-font cache of the document: taken from the cache, or
// built once and stored. Page getters and the form-resource builder both go through these, so a
// font's cached values never depend on which of them met it first, nor on thread timing.
// Each takes the document's cache mutex (recursive) for its whole run.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fonts/font_map_types.h"

namespace CorExtract {

class CorPdfDocument;

std::shared_ptr<const FontUnicodeMap> font_unicode_value(CorPdfDocument& doc, int font_num);
// Builds the font's /W2 entry of font_w2_cache along with the widths.
std::shared_ptr<const FontWidthMap> font_width_value(CorPdfDocument& doc, int font_num);
// Null for fonts whose /Subtype is not Type0 (nothing is cached for them).
std::shared_ptr<const std::vector<CorCodeSpaceRange>> font_codespace_value(CorPdfDocument& doc, int font_num);
int font_code_bytes_value(CorPdfDocument& doc, int font_num);
std::array<float, 6> font_matrix_value(CorPdfDocument& doc, int font_num);
CorFontVerticalMetrics font_vertical_metrics_value(CorPdfDocument& doc, int font_num);

// Resource name -> font object number of a page's /Font dictionary, in name order; empty for a
// page without fonts. The caller holds the cache mutex.
std::map<std::string, int> page_font_entries(CorPdfDocument& doc, int page_index);

}  // namespace CorExtract
