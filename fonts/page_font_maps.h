// Every font map of a page from one walk to its resources: reading a page needs all of them, and
// each page getter of CorPdfDocument walks the page tree and reads the font dictionary anew.
#pragma once

#include "fonts/font_map_types.h"

namespace CorExtract {

class CorPdfDocument;

struct PageFontMaps {
    PageFontUnicodeMap unicode;
    PageFontWidthMap widths;
    PageFontCodeBytesMap code_bytes;
    PageFontCodeSpaceMap codespaces;
    PageFontMatrixMap matrices;
    PageFontVerticalMetricsMap vertical_metrics;
    PageFontW2Map w2;
    StateFontMap state_fonts;
};

// What the page getters give for the page, each map equal to its getter's.
PageFontMaps page_font_maps(CorPdfDocument& doc, int page_index);

}  // namespace CorExtract
