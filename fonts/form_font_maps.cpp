// Font maps of a form XObject's own resources. Every value comes from the same per-font caches
// and builders as the page getters, so a font object gives the same maps whether a page or a
// form met it first, whatever the order in which threads get there.
#include <memory>
#include <mutex>

#include "document/cor_pdf_document.h"
#include "document/dict_text.h"
#include "fonts/font_value_cache.h"
#include "fonts/page_font_resources.h"

namespace CorExtract {

void build_font_maps_for_resources(CorPdfDocument& doc, const std::string& resources, PageFontUnicodeMap& unicode,
                                   PageFontWidthMap& widths, PageFontCodeBytesMap& code_bytes,
                                   PageFontCodeSpaceMap& codespaces, PageFontMatrixMap& matrices,
                                   PageFontVerticalMetricsMap& vertical_metrics) {
    if (resources.empty()) return;
    const std::string fonts = font_dict_of_resources(doc, resources);
    std::map<std::string, int> entries;
    // Fonts that graphics states set stand beside the /Font entries under keys of their own.
    state_fonts_of(doc, resources, &entries);
    if (!fonts.empty()) entries.merge(font_resource_ids(doc, fonts));

    static const auto kNoRanges = std::make_shared<const std::vector<CorCodeSpaceRange>>();
    for (const auto& [name, num] : entries) {
        unicode[name] = font_unicode_value(doc, num);
        code_bytes[name] = font_code_bytes_value(doc, num);
        // A simple font still replaces an inherited composite font's ranges under its name.
        auto ranges = font_codespace_value(doc, num);
        codespaces[name] = ranges ? ranges : kNoRanges;
        matrices[name] = font_matrix_value(doc, num);
        vertical_metrics[name] = font_vertical_metrics_value(doc, num);
        widths[name] = font_width_value(doc, num);
    }
}

}  // namespace CorExtract
