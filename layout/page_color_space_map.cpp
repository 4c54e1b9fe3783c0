// CorPdfDocument::get_page_color_space_map: the colour spaces of a page's resources, built anew
// on each call (they are cheap next to the fonts, and forms keep their own in their records).
#include "document/cor_pdf_document.h"
#include "layout/color_space.h"
#include "layout/page_resources.h"

namespace CorExtract {

ColorSpaceMap CorPdfDocument::get_page_color_space_map(int page_index) {
    ColorSpaceMap map;
    std::string resources = find_page_resources(*this, page_index);
    if (resources.empty()) return map;
    std::string dict = color_space_dict_text(*this, resources);
    if (!dict.empty()) load_color_space_resources(this, dict, map);
    return map;
}

}  // namespace CorExtract
