#include "fonts/page_font_resources.h"

#include <mutex>
#include <unordered_set>

#include "document/cor_pdf_document.h"
#include "document/dict_text.h"
#include "document/pdf_name_text.h"

namespace CorExtract {

namespace {

std::string resources_of(CorPdfDocument& doc, const std::string& node_dict) {
    std::string resources;
    int ref = CorPdfDocument::parse_ref_id_after_key(node_dict, "/Resources");
    if (ref > 0) resources = doc.read_obj_shared(ref)->dict;
    if (resources.empty()) extract_dict_after_key(node_dict, "/Resources", resources);
    return resources;
}

}  // namespace

std::string find_page_font_dict_text(CorPdfDocument& doc, int page_index) {
    if (page_index < 0 || static_cast<size_t>(page_index) >= doc.page_ids.size()) return {};
    int node = doc.page_ids[static_cast<size_t>(page_index)];
    std::unordered_set<int> visited;  // a /Parent loop ends at the first repeated node
    std::string resources;
    while (node > 0 && visited.insert(node).second) {
        const std::string dict = doc.read_obj_shared(node)->dict;
        resources = resources_of(doc, dict);
        if (!resources.empty()) break;
        node = CorPdfDocument::parse_ref_id_after_key(dict, "/Parent");
    }
    if (resources.empty()) return {};

    std::string fonts;
    int ref = CorPdfDocument::parse_ref_id_after_key(resources, "/Font");
    if (ref > 0) fonts = doc.read_obj_shared(ref)->dict;
    if (fonts.empty()) extract_dict_after_key(resources, "/Font", fonts);
    return fonts;
}

std::map<std::string, int> font_resource_ids(CorPdfDocument& doc, const std::string& fonts) {
    const auto entries = top_level_entries(fonts);
    if (entries.empty()) return parse_resource_ref_map(fonts);
    std::map<std::string, int> out;
    for (const auto& [name, at] : entries) {
        int num = 0, gen = 0;
        std::string inline_dict;
        // Keyed as content names are read: /F#31 and /F1 are one name.
        const std::string key = decode_name_escapes(name);
        if (cv_parse_obj_ref(fonts.c_str() + at, num, gen)) {
            out[key] = num;
        } else if (extract_dict_at(fonts, at, inline_dict)) {
            num = doc.inline_object_number(inline_dict);
            if (num > 0) out[key] = num;
        }
    }
    return out;
}

std::map<std::string, int> CorPdfDocument::get_page_font_name_to_id(int page_index) {
    const std::string fonts = find_page_font_dict_text(*this, page_index);
    if (fonts.empty()) return {};
    return font_resource_ids(*this, fonts);
}

}  // namespace CorExtract
