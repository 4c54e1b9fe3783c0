/*
 * Finds a page's resource text by climbing from the page object through its /Parent references
 * until a node yields a non-empty dictionary. The page index is only turned into an object number;
 * the climb itself works on object numbers.
 */
#include "layout/page_resources.h"

#include <mutex>
#include <unordered_set>

#include "document/cor_pdf_document.h"
#include "document/dict_text.h"

namespace CorExtract {

std::string find_page_resources_from_object(CorPdfDocument& doc, int page_obj_num) {
    std::unordered_set<int> visited;
    int current = page_obj_num;
    // The visited set ends a looping /Parent chain; a missing parent ends it through current > 0.
    while (current > 0 && visited.insert(current).second) {
        CorPdfObject node = doc.read_obj(current);
        std::string resources;
        int ref = CorPdfDocument::parse_ref_id_after_key(node.dict, "/Resources");
        if (ref > 0) resources = doc.read_obj_shared(ref)->dict;
        // Also tried when the referenced object has an empty dictionary.
        if (resources.empty()) extract_dict_after_key(node.dict, "/Resources", resources);
        if (!resources.empty()) return resources;
        current = CorPdfDocument::parse_ref_id_after_key(node.dict, "/Parent");
    }
    return std::string();
}

std::string find_page_resources(CorPdfDocument& doc, int page_index) {
    if (page_index < 0 || static_cast<size_t>(page_index) >= doc.page_ids.size()) return std::string();
    return find_page_resources_from_object(doc, doc.page_ids[static_cast<size_t>(page_index)]);
}

}  // namespace CorExtract
