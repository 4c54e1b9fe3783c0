// Whole-document entry point: open from memory, then read what the page build reads (page list,
// each page's content and geometry, every object the cross-reference data name).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "document/cor_pdf_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    auto doc = CorExtract::CorPdfDocument::open_from_memory(bytes);
    int pages = doc->count_pages();
    for (int i = 0; i < pages && i < 64; ++i) {
        doc->get_page_content(i);
        doc->get_page_geometry(i);
    }
    int n = 0;
    for (const auto& [num, offset] : doc->xref_offsets) {
        if (++n > 256) break;
        doc->read_obj(num);
    }
    for (const auto& [num, entry] : doc->objstm_index) {
        if (++n > 512) break;
        doc->read_obj(num);
    }
    doc->get_max_obj_id();
    return 0;
}
