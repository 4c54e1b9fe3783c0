// From a page to the font dictionary of its resources: the walk every page-level font getter
// starts with.
#pragma once

#include <map>
#include <string>

#include "fonts/font_map_types.h"

namespace CorExtract {

class CorPdfDocument;

// The /Font dictionary text of the page's resources (inherited from the nearest ancestor with a
// non-empty /Resources), or empty when there is none. Only tree pages have fonts.
std::string find_page_font_dict_text(CorPdfDocument& doc, int page_index);

// The /Font dictionary text of a resource dictionary, referenced or inline; empty when none.
std::string font_dict_of_resources(CorPdfDocument& doc, const std::string& resources);

// The resource dictionary text of the page (its own or the nearest ancestor's non-empty one),
// or empty.
std::string find_page_resources_text(CorPdfDocument& doc, int page_index);

// The fonts a resource dictionary's graphics states set (/ExtGState << /GS1 << /Font [4 0 R 20]
// >> >>): by state name, the key under which the font's maps stand beside the /Font entries, and
// the size. `ids` (may be null) gets key -> font object number for every such font.
StateFontMap state_fonts_of(CorPdfDocument& doc, const std::string& resources, std::map<std::string, int>* ids);

// Whether a key of the page's font maps is one of those state fonts rather than a resource name.
inline bool is_state_font_key(const std::string& key) { return !key.empty() && key[0] == '\0'; }

// Font resource name to font object number for a /Font dictionary text. A font written inline
// gets the document's number for inline objects, so every font cache serves it too.
std::map<std::string, int> font_resource_ids(CorPdfDocument& doc, const std::string& fonts);

}  // namespace CorExtract
