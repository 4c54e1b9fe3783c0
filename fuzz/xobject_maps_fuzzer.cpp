// XObject maps of whole documents: every page's form and image maps built, and every image turned
// into an image block, so that hostile dictionaries, form graphs and sample data all meet the
// walks and the pixel converter.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "document/cor_pdf_document.h"
#include "layout/cor_text_extractor.h"
#include "layout/form_xobject.h"
#include "layout/image_xobject.h"

namespace {

// Follows nested form maps the way the interpreter would, without running any content.
size_t count_forms(const CorExtract::FormXObjectMap& forms, int depth) {
    size_t n = forms.size();
    if (depth > 64) return n;
    for (const auto& [name, form] : forms)
        if (form.nested_forms) n += count_forms(*form.nested_forms, depth + 1);
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    auto doc = CorExtract::CorPdfDocument::open_from_memory(bytes);
    if (!doc) return 0;
    const int pages = doc->count_pages();
    for (int i = 0; i < pages && i < 32; ++i) {
        auto forms = doc->get_page_form_xobject_map(i);
        auto images = doc->get_page_image_xobject_map(i);
        if (!forms || !images) __builtin_trap();  // both getters promise a map
        count_forms(*forms, 0);
        CorExtract::CorTextExtractor extractor;
        extractor.begin_page(612, 792);
        int n = 0;
        for (const auto& [name, image] : *images) {
            if (++n > 16) break;
            extractor.add_image(CorExtract::Rect{0, 0, 1, 1}, image);
        }
        extractor.finish_page();
    }
    doc->get_page_form_xobject_map(pages);  // one past the end: empty
    return 0;
}
