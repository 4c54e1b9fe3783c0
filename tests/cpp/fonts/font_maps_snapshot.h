// All seven font maps of every page of a document, by value, for comparing builds.
#pragma once

#include <type_traits>
#include <vector>

#include "document/cor_pdf_document.h"
#include "fonts/font_widths.h"

namespace font_maps_test {

struct PageFontMaps {
    std::map<std::string, CorExtract::FontUnicodeMap> unicode;
    std::map<std::string, CorExtract::FontWidthMap> widths;
    std::map<std::string, CorExtract::FontW2Map> w2;
    std::map<std::string, std::vector<CorExtract::CorCodeSpaceRange>> codespaces;
    CorExtract::PageFontCodeBytesMap code_bytes;
    CorExtract::PageFontMatrixMap matrices;
    CorExtract::PageFontVerticalMetricsMap metrics;
    bool operator==(const PageFontMaps&) const = default;
};

template <typename PageMap>
auto deref(const PageMap& m) {
    using Value = std::remove_const_t<typename PageMap::mapped_type::element_type>;
    std::map<std::string, Value> out;
    for (const auto& [k, v] : m) out[k] = v ? *v : Value{};
    return out;
}

// Widths by value are every width a font has, measured ones included.
inline std::map<std::string, CorExtract::FontWidthMap> deref(const CorExtract::PageFontWidthMap& m) {
    std::map<std::string, CorExtract::FontWidthMap> out;
    for (const auto& [k, v] : m) out[k] = v ? v->all() : CorExtract::FontWidthMap{};
    return out;
}

// In the order the page build asks for them.
inline PageFontMaps page_font_maps(CorExtract::CorPdfDocument& doc, int page) {
    PageFontMaps m;
    m.unicode = deref(doc.get_page_font_unicode_map(page));
    m.widths = deref(doc.get_page_font_width_map(page));
    m.code_bytes = doc.get_page_font_code_bytes_map(page);
    m.codespaces = deref(doc.get_page_font_codespace_map(page));
    m.matrices = doc.get_page_font_matrix_map(page);
    m.metrics = doc.get_page_font_vertical_metrics_map(page);
    m.w2 = deref(doc.get_page_font_w2_map(page));
    return m;
}

}  // namespace font_maps_test
