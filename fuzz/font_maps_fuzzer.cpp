// Font maps entry point: open a PDF from memory and build every font map of every page (up to 32),
// the widths of every one-byte code, the form-resource maps over each page's resources, and the
// single-font accessors.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "document/cor_pdf_document.h"
#include "document/dict_text.h"
#include "fonts/cid_to_gid_map.h"
#include "fonts/font_widths.h"

using namespace CorExtract;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    auto doc = CorPdfDocument::open_from_memory(bytes);
    if (!doc) return 0;
    int pages = doc->count_pages();
    for (int i = 0; i < pages && i < 32; ++i) {
        PageFontUnicodeMap unicode = doc->get_page_font_unicode_map(i);
        PageFontWidthMap widths = doc->get_page_font_width_map(i);
        PageFontCodeBytesMap code_bytes = doc->get_page_font_code_bytes_map(i);
        PageFontCodeSpaceMap codespaces = doc->get_page_font_codespace_map(i);
        PageFontMatrixMap matrices = doc->get_page_font_matrix_map(i);
        PageFontVerticalMetricsMap metrics = doc->get_page_font_vertical_metrics_map(i);
        doc->get_page_font_w2_map(i);
        // Widths are measured from the font programs when asked for: ask for every one-byte code.
        for (const auto& [name, w] : widths) {
            float width = 0;
            for (int code = 0; w && code < 256; ++code) w->find(code, width);
        }
        for (const auto& [name, num] : doc->get_page_font_name_to_id(i)) {
            std::lock_guard<std::recursive_mutex> lock(doc->cache_mutex);
            const CorPdfObject font = doc->read_obj(num);
            std::string resources = "<< /Font << /" + name + " " + std::to_string(num) + " 0 R >> >>";
            build_font_maps_for_resources(*doc, resources, unicode, widths, code_bytes, codespaces, matrices, metrics);
            FontUnicodeMap copy = unicode[name] ? *unicode[name] : FontUnicodeMap{};
            doc->fill_missing_unicode_from_freetype(font, copy, {{65, "A"}, {66, "uni0042"}});
            doc->load_cid_to_gid_map(font);
            doc->get_embedded_font_stream(num);
            doc->patch_font_unicode_map_lazily(num);
        }
    }
    return 0;
}
