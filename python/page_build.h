// Builds the structured page model of one page of an open document: interprets its content into
// a fresh text extractor, finishes the page and removes duplicated glyphs. Touches no Python
// object, so callers may run it without the GIL, on several threads at once.
#pragma once

#include <memory>

#include "document/cor_pdf_document.h"
#include "document/page_geometry.h"
#include "layout/cor_page.h"
#include "layout/image_pixels.h"

namespace CorExtract {

struct BuiltPage {
    CorPage page;
    PageGeometry geometry;  // as get_page_geometry returned it
};

// What a page build makes beyond the text: image pixels cost far more than the text of most
// pages, so only the outputs that show them ask for them.
enum class ImagePixels { Skip, Attach };

// Throws corvane::PageIndexError("page_index out of range") for an index outside 0..count_pages-1.
// With ImagePixels::Skip image blocks carry no "image" data URI and the size their record declares.
// With ImagePixels::Attach and `shared`, images are shared with the other pages of the call.
BuiltPage build_page(const std::shared_ptr<CorPdfDocument>& doc, int page_index,
                     ImagePixels pixels = ImagePixels::Skip, SharedImages* shared = nullptr);

// Hands a built page the caller is done with back to the calling thread's page builds, which
// reuse its storage.
void recycle_page(CorPage&& page);

}  // namespace CorExtract
