// A page's image blocks into attach_image_pixels: a PDF in, its first pages built without pixels
// and then given them, so image records are loaded from the document, shared images converted
// once and the page's pixel budget spent across them. The pages are also given their pixels
// twice over through one SharedImages, under a large budget and a small one in turn, and must
// show exactly what they show alone.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "document/cor_pdf_document.h"
#include "layout/image_pixels.h"
#include "python/page_build.h"

namespace {

bool same_images(const std::vector<CorExtract::CorBlock>& a, const std::vector<CorExtract::CorBlock>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].image != b[i].image || a[i].width != b[i].width || a[i].height != b[i].height) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    auto doc = CorExtract::CorPdfDocument::open_from_memory(bytes);
    const int pages = doc->count_pages();
    CorExtract::SharedImages shared;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < pages && i < 4; ++i) {
            // A small budget every other page: images past it are listed without pixels. The
            // larger budget is a million pixels rather than a page's ceiling: a few bytes of JPEG
            // data can declare tens of millions, which the sanitizers make outlast the time limit.
            const int64_t budget = (i + round) % 2 ? 4096 : int64_t{1} << 20;
            CorExtract::BuiltPage alone = CorExtract::build_page(doc, i);
            CorExtract::attach_image_pixels(alone.page.blocks, doc.get(), budget);
            CorExtract::BuiltPage with_others = CorExtract::build_page(doc, i);
            CorExtract::attach_image_pixels(with_others.page.blocks, doc.get(), budget, &shared);
            if (!same_images(alone.page.blocks, with_others.page.blocks)) __builtin_trap();
        }
    }
    return 0;
}
