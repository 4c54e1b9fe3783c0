// From a page to the font dictionary of its resources: the walk every page-level font getter
// starts with.
#pragma once

#include <string>

namespace CorExtract {

class CorPdfDocument;

// The /Font dictionary text of the page's resources (inherited from the nearest ancestor with a
// non-empty /Resources), or empty when there is none. Only tree pages have fonts; the caller
// holds the document's cache mutex.
std::string find_page_font_dict_text(CorPdfDocument& doc, int page_index);

}  // namespace CorExtract
