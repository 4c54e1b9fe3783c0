#include "python/page_build.h"

#include <stdexcept>

#include "document/page_index_error.h"
#include "layout/color_space.h"
#include "layout/cor_pdf_interpreter.h"
#include "layout/cor_text_extractor.h"
#include "layout/form_xobject.h"
#include "layout/image_pixels.h"
#include "layout/image_xobject.h"
#include "python/duplicate_glyphs.h"

namespace CorExtract {

BuiltPage build_page(const std::shared_ptr<CorPdfDocument>& doc, int page_index, ImagePixels pixels) {
    corvane::check_page_index(page_index, doc->count_pages());

    const std::vector<uint8_t> content = doc->get_page_content(page_index);
    const PageFontUnicodeMap unicode_maps = doc->get_page_font_unicode_map(page_index);
    const PageFontWidthMap width_maps = doc->get_page_font_width_map(page_index);
    const PageFontCodeBytesMap code_bytes = doc->get_page_font_code_bytes_map(page_index);
    const PageFontCodeSpaceMap codespaces = doc->get_page_font_codespace_map(page_index);
    const PageFontMatrixMap font_matrices = doc->get_page_font_matrix_map(page_index);
    const PageFontVerticalMetricsMap vertical_metrics = doc->get_page_font_vertical_metrics_map(page_index);
    const PageFontW2Map w2_maps = doc->get_page_font_w2_map(page_index);
    const StateFontMap state_fonts = doc->get_page_state_fonts(page_index);
    const ColorSpaceMap color_spaces = doc->get_page_color_space_map(page_index);
    std::shared_ptr<const FormXObjectMap> forms = doc->get_page_form_xobject_map(page_index);
    std::shared_ptr<const ImageXObjectMap> images = doc->get_page_image_xobject_map(page_index);

    BuiltPage built;
    built.geometry = doc->get_page_geometry(page_index);

    // Kept per thread so that placement storage (the overstrike index) is reused page after page.
    thread_local CorTextExtractor extractor;
    extractor.dedup = true;
    const Rect& media = built.geometry.media;
    extractor.begin_page(media.x1 - media.x0, media.y1 - media.y0);
    CorPdfInterpreter::run(content, extractor, unicode_maps, width_maps, code_bytes, codespaces, font_matrices,
                           vertical_metrics, w2_maps, color_spaces, std::move(forms), std::move(images), nullptr, 0,
                           &built.geometry.media, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &state_fonts);
    built.page = extractor.finish_page();
    remove_duplicate_glyphs(built.page);
    if (pixels == ImagePixels::Attach) attach_image_pixels(built.page.blocks, doc.get());
    return built;
}

}  // namespace CorExtract
