/*
 * Turns a page index into a finished page model in one pass: the page's resources are gathered
 * from the document, its content is interpreted into the thread's extractor, and the result is
 * finished and cleaned. build_page and recycle_page share that extractor, so storage handed back
 * on one thread serves later builds on that thread only.
 */
#include "python/page_build.h"

#include <stdexcept>

#include "document/page_index_error.h"
#include "fonts/page_font_maps.h"
#include "layout/color_space.h"
#include "layout/cor_pdf_interpreter.h"
#include "layout/cor_text_extractor.h"
#include "layout/form_xobject.h"
#include "layout/image_pixels.h"
#include "layout/image_xobject.h"
#include "python/duplicate_glyphs.h"

namespace CorExtract {

namespace {

// Kept per thread so that placement storage (the overstrike index, lines of recycled pages) is
// reused page after page.
CorTextExtractor& thread_extractor() {
    // One instance per thread needs no lock, but it outlives each page, so whatever a build
    // depends on must be set again for that build.
    thread_local CorTextExtractor extractor;
    return extractor;
}

}  // namespace

void recycle_page(CorPage&& page) { thread_extractor().recycle(std::move(page)); }

BuiltPage build_page(const std::shared_ptr<CorPdfDocument>& doc, int page_index, ImagePixels pixels,
                     SharedImages* shared) {
    // Checked first, so that a bad index throws before anything is read for the page.
    corvane::check_page_index(page_index, doc->count_pages());

    const std::vector<uint8_t> content = doc->get_page_content(page_index);
    const PageFontMaps fonts = page_font_maps(*doc, page_index);
    const ColorSpaceMap color_spaces = doc->get_page_color_space_map(page_index);
    std::shared_ptr<const FormXObjectMap> forms = page_form_xobject_map(*doc, page_index, fonts, color_spaces);
    std::shared_ptr<const ImageXObjectMap> images = doc->get_page_image_xobject_map(page_index);

    BuiltPage built;
    built.geometry = doc->get_page_geometry(page_index);

    CorTextExtractor& extractor = thread_extractor();
    extractor.dedup = true;
    // Assigned for both values: a Skip build after an Attach build on the same thread would
    // otherwise inherit the sampling.
    extractor.image_samples = pixels == ImagePixels::Attach;
    const Rect& media = built.geometry.media;
    // The extractor gets a size, not a position: a media box from x 10 to 605 gives a width of
    // 595.
    extractor.begin_page(media.x1 - media.x0, media.y1 - media.y0);
    CorPdfInterpreter::run(content, extractor, fonts.unicode, fonts.widths, fonts.code_bytes, fonts.codespaces,
                           fonts.matrices, fonts.vertical_metrics, fonts.w2, color_spaces, std::move(forms),
                           std::move(images), nullptr, 0, &built.geometry.media, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, &fonts.state_fonts);
    // Duplicates are removed and pixels attached on the finished page, because its blocks come
    // from finish_page.
    built.page = extractor.finish_page();
    remove_duplicate_glyphs(built.page);
    if (pixels == ImagePixels::Attach) attach_image_pixels(built.page.blocks, doc.get(), kMaxPagePixels, shared);
    return built;
}

}  // namespace CorExtract
