// A page's image blocks into attach_image_pixels: a PDF in, its first pages built without pixels
// and then given them, so image records are loaded from the document, shared images converted
// once and the page's pixel budget spent across them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "document/cor_pdf_document.h"
#include "layout/image_pixels.h"
#include "python/page_build.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    auto doc = CorExtract::CorPdfDocument::open_from_memory(bytes);
    const int pages = doc->count_pages();
    for (int i = 0; i < pages && i < 4; ++i) {
        CorExtract::BuiltPage built = CorExtract::build_page(doc, i);
        CorExtract::attach_image_pixels(built.page.blocks, doc.get());
        // A small budget: images past it are listed without pixels.
        CorExtract::BuiltPage again = CorExtract::build_page(doc, i);
        CorExtract::attach_image_pixels(again.page.blocks, doc.get(), 4096);
    }
    return 0;
}
