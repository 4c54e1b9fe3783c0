// How many times a page paints Form XObjects when every form is followed into the forms it paints
// in turn: a renderer that follows the graph does this much work, and a small file can make it
// astronomical (a form painting itself twice doubles the work at each level).
#pragma once

#include <cstdint>

namespace CorExtract {

class CorPdfDocument;

// Levels of nesting a form is followed through, itself included: deeper than any renderer goes.
constexpr int kFormPaintDepth = 64;

// Paints of page `page_index`: each "Do" in the page's content counts one (a form, an image or a
// name that resolves to nothing), and a form adds the paints of its own content, to
// kFormPaintDepth levels. Forms are read and
// scanned once and each (form, level) is counted once, so the cost follows the size of the graph,
// not of its expansion. The count stops at limit + 1; 0 for a page index outside the document.
uint64_t count_page_form_paints(CorPdfDocument& doc, int page_index, uint64_t limit);

}  // namespace CorExtract
