// The resource dictionary that applies to a page: its own /Resources, else the nearest ancestor's
// in the page tree. Resources are not merged across levels.
#pragma once

#include <string>

namespace CorExtract {

class CorPdfDocument;

// Resource dictionary text of page `page_index` of the page list; empty when the index is outside
// the list, no node on the way up has resources, or the /Parent chain loops.
std::string find_page_resources(CorPdfDocument& doc, int page_index);

// The same, starting at page object `page_obj_num`.
std::string find_page_resources_from_object(CorPdfDocument& doc, int page_obj_num);

}  // namespace CorExtract
