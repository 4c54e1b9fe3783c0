#include "fonts/page_font_maps.h"

#include "document/cor_pdf_document.h"
#include "fonts/font_value_cache.h"
#include "fonts/page_font_resources.h"

namespace CorExtract {

PageFontMaps page_font_maps(CorPdfDocument& doc, int page_index) {
    PageFontMaps maps;
    const std::map<std::string, int> entries =
        resource_font_entries(doc, find_page_resources_text(doc, page_index), &maps.state_fonts);
    // In the order build_page asked the getters for them, which is the order values are built in.
    maps.unicode = font_unicode_maps_of(doc, entries);
    maps.widths = font_width_maps_of(doc, entries);
    maps.code_bytes = font_code_bytes_of(doc, entries);
    maps.codespaces = font_codespaces_of(doc, entries);
    maps.matrices = font_matrices_of(doc, entries);
    maps.vertical_metrics = font_vertical_metrics_of(doc, entries);
    maps.w2 = font_w2_maps_of(doc, entries);
    return maps;
}

}  // namespace CorExtract
