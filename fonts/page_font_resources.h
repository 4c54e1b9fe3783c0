// From a page to the font dictionary of its resources: the walk every page-level font getter
// starts with.
#pragma once

#include <map>
#include <string>

namespace CorExtract {

class CorPdfDocument;

// The /Font dictionary text of the page's resources (inherited from the nearest ancestor with a
// non-empty /Resources), or empty when there is none. Only tree pages have fonts.
std::string find_page_font_dict_text(CorPdfDocument& doc, int page_index);

// Font resource name to font object number for a /Font dictionary text. A font written inline
// gets the document's number for inline objects, so every font cache serves it too.
std::map<std::string, int> font_resource_ids(CorPdfDocument& doc, const std::string& fonts);

}  // namespace CorExtract
