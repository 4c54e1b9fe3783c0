#include "fonts/page_font_resources.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_set>

#include "document/cor_pdf_document.h"
#include "document/dict_text.h"
#include "document/file_layout_object.h"
#include "document/pdf_lexer.h"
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

std::string find_page_resources_text(CorPdfDocument& doc, int page_index) {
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
    return resources;
}

std::string find_page_font_dict_text(CorPdfDocument& doc, int page_index) {
    return font_dict_of_resources(doc, find_page_resources_text(doc, page_index));
}

std::string font_dict_of_resources(CorPdfDocument& doc, const std::string& resources) {
    if (resources.empty()) return {};
    std::string fonts;
    int ref = CorPdfDocument::parse_ref_id_after_key(resources, "/Font");
    if (ref > 0) fonts = doc.read_obj_shared(ref)->dict;
    if (fonts.empty()) extract_dict_after_key(resources, "/Font", fonts);
    return fonts;
}

namespace {

// The dictionary a value stands for: the object it references, or the dictionary written there.
std::string dict_at(CorPdfDocument& doc, const std::string& text, size_t at) {
    int num = 0, gen = 0;
    if (cv_parse_obj_ref(text.c_str() + at, num, gen)) return num > 0 ? doc.read_obj_shared(num)->dict : std::string();
    std::string out;
    extract_dict_at(text, at, out);
    return out;
}

// A reference to an object that holds no dictionary (none in the file, or null), or to one that
// lays out the file (an object stream, say), names no font: it reads as null would, which is how
// a file written anew states it.
bool is_font_object(CorPdfDocument& doc, int num) { return !referenced_dictionary(doc, num).empty(); }

}  // namespace

StateFontMap state_fonts_of(CorPdfDocument& doc, const std::string& resources, std::map<std::string, int>* ids) {
    StateFontMap out;
    if (resources.empty()) return out;
    size_t at = find_top_level_key(resources, "/ExtGState");
    if (at == std::string::npos) return out;
    at = std::min(resources.size(), value_start(resources, at + 10));
    const std::string states = dict_at(doc, resources, at);
    for (const auto& [name, value_at] : top_level_entries(states)) {
        const std::string state = dict_at(doc, states, value_at);
        if (state.empty()) continue;
        std::string array;
        if (!resolve_array_after_key(doc, state, "/Font", array)) continue;
        // [font size]: a reference (or an inline dictionary) and a number.
        size_t p = 1;
        while (p < array.size() && is_ascii_space(static_cast<unsigned char>(array[p]))) ++p;
        int num = 0, gen = 0;
        size_t after = p;
        const char* ref_end = nullptr;
        if (cv_parse_obj_ref(array.c_str() + p, num, gen, &ref_end)) {
            after = static_cast<size_t>(ref_end - array.c_str());
        } else {
            std::string inline_dict;
            size_t end = 0;
            if (!extract_dict_at(array, p, inline_dict, &end)) continue;
            num = doc.inline_object_number(inline_dict);
            after = end;
        }
        if (num <= 0 || !is_font_object(doc, num)) continue;
        while (after < array.size() && is_ascii_space(static_cast<unsigned char>(array[after]))) ++after;
        const char* start = array.c_str() + after;
        const char* stop = nullptr;
        const double size = parse_pdf_number(start, &stop);
        if (stop == start || !std::isfinite(size)) continue;
        // Keyed by the font object, in a form no content name takes by accident.
        std::string key = std::string("\0ExtGState font ", 17) + std::to_string(num);
        if (ids) (*ids)[key] = num;
        out[decode_name_escapes(name)] = StateFont{std::move(key), static_cast<float>(size)};
    }
    return out;
}

StateFontMap CorPdfDocument::get_page_state_fonts(int page_index) {
    return state_fonts_of(*this, find_page_resources_text(*this, page_index), nullptr);
}

std::map<std::string, int> font_resource_ids(CorPdfDocument& doc, const std::string& fonts) {
    const auto entries = top_level_entries(fonts);
    std::map<std::string, int> out;
    // A dictionary no walk reads (a string that never closes) is searched for its references;
    // one that names no dictionary is null there too, and names no font.
    if (entries.empty()) {
        for (const auto& [key, num] : parse_resource_ref_map(fonts))
            if (is_font_object(doc, num)) out.emplace(key, num);
        return out;
    }
    for (const auto& [name, at] : entries) {
        int num = 0, gen = 0;
        std::string inline_dict;
        // Keyed as content names are read: /F#31 and /F1 are one name.
        const std::string key = decode_name_escapes(name);
        if (cv_parse_obj_ref(fonts.c_str() + at, num, gen)) {
            if (is_font_object(doc, num)) out[key] = num;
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
