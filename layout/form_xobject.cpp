// get_page_form_xobject_map and the form walk: each form with its content, the maps its content
// can name, its matrix and the forms of its own resources.
#include "layout/form_xobject.h"

#include <mutex>

#include "document/dict_text.h"
#include "fonts/page_font_resources.h"
#include "layout/color_space.h"
#include "layout/page_resources.h"
#include "layout/xobject_resources.h"

namespace CorExtract {

namespace {

// /Font dictionary text of a resource dictionary, referenced or inline.
std::string font_dict_text(CorPdfDocument& doc, const std::string& resources) {
    std::string fonts;
    const int ref = CorPdfDocument::parse_ref_id_after_key(resources, "/Font");
    if (ref > 0) fonts = doc.read_obj(ref).dict;
    if (fonts.empty()) extract_dict_after_key(resources, "/Font", fonts);
    return fonts;
}

// The /W2 metrics of the fonts a form's own resources name. A name the form redefines must not
// keep the inherited font's metrics; the font builders have just filled the document's W2
// cache for every font of the dictionary.
void enter_form_w2_metrics(CorPdfDocument& doc, const std::string& resources, PageFontW2Map& w2) {
    const std::string fonts = font_dict_text(doc, resources);
    if (fonts.empty()) return;
    for (const auto& [name, num] : font_resource_ids(doc, fonts)) {
        std::lock_guard<std::mutex> lock(doc.font_cache_mutex);
        auto it = doc.font_w2_cache.find(num);
        if (it != doc.font_w2_cache.end() && it->second && !it->second->empty())
            w2[name] = it->second;
        else
            w2.erase(name);
    }
}

size_t map_entries(const CorFormXObject& f) {
    return f.font_unicode_map.size() + f.font_width_map.size() + f.font_code_bytes_map.size() +
           f.font_codespace_map.size() + f.font_matrix_map.size() + f.font_vertical_metrics_map.size() +
           f.font_w2_map.size() + f.color_space_map.size() + 1;
}

size_t map_entries(const FormParentMaps& p) {
    return p.font_unicode_map.size() + p.font_width_map.size() + p.font_code_bytes_map.size() +
           p.font_codespace_map.size() + p.font_matrix_map.size() + p.font_vertical_metrics_map.size() +
           p.font_w2_map.size() + p.color_space_map.size() + 1;
}

// Counts a copy of `entries` map entries against the page's budget; false once it is spent.
bool spend(FormWalkState& state, size_t entries) {
    if (entries > kMaxFormMapEntriesPerPage - state.copied_map_entries) {
        state.copied_map_entries = kMaxFormMapEntriesPerPage;
        return false;
    }
    state.copied_map_entries += entries;
    return true;
}

}  // namespace

FormXObjectMap collect_form_xobjects(CorPdfDocument& doc, const std::string& resources, const FormParentMaps& parent,
                                     FormWalkState& state, int depth) {
    std::set<int>& visited = state.xobject_visited;
    std::map<int, CorFormXObject>& memo = state.form_memo;
    FormXObjectMap result;
    if (resources.empty()) return result;
    const std::string xobjects = xobject_dict_text(doc, resources);
    if (xobjects.empty()) return result;

    for (const auto& [name, number] : parse_resource_ref_map(xobjects)) {
        if (visited.count(number)) continue;  // a form does not contain itself
        auto done = memo.find(number);
        if (done != memo.end()) {
            if (spend(state, map_entries(done->second))) result[name] = done->second;
            continue;
        }
        CorPdfObject obj = doc.read_obj(number);
        const std::string dict = xobject_dict_of(obj);
        if (!obj.has_stream || obj.raw.empty() || dict.empty()) continue;
        if (parse_name_after_key(dict, "/Subtype") != "Form") continue;

        auto content = decoded_xobject_stream(doc, number, obj, dict);
        if (!content || content->empty()) continue;
        if (!spend(state, 2 * map_entries(parent))) continue;  // the record and its memo copy

        CorFormXObject form;
        form.content = std::move(content);
        form.font_unicode_map = parent.font_unicode_map;
        form.font_width_map = parent.font_width_map;
        form.font_code_bytes_map = parent.font_code_bytes_map;
        form.font_codespace_map = parent.font_codespace_map;
        form.font_matrix_map = parent.font_matrix_map;
        form.font_vertical_metrics_map = parent.font_vertical_metrics_map;
        form.font_w2_map = parent.font_w2_map;
        form.color_space_map = parent.color_space_map;
        form.object_number = number;

        std::string own = form_resources_text(doc, dict);
        if (own.empty()) own = resources;
        form.inherits_resources = own == resources;
        if (own != resources) {
            build_font_maps_for_resources(doc, own, form.font_unicode_map, form.font_width_map,
                                          form.font_code_bytes_map, form.font_codespace_map, form.font_matrix_map,
                                          form.font_vertical_metrics_map);
            enter_form_w2_metrics(doc, own, form.font_w2_map);
            const std::string spaces = color_space_dict_text(doc, own);
            if (!spaces.empty()) load_color_space_resources(&doc, spaces, form.color_space_map);
            // The form's own fonts and spaces count too, in the record and in its memo copy.
            if (!spend(state, 2 * map_entries(form))) continue;
        }

        std::string array;
        std::array<float, 6> matrix{};
        if (resolve_array_after_key(doc, dict, "/Matrix", array) && parse_matrix_array(array, matrix))
            form.matrix = matrix;
        std::array<float, 4> box{};
        if (resolve_array_after_key(doc, dict, "/BBox", array) && parse_rect_array(array, box)) {
            form.has_bbox = true;
            form.bbox = Rect{box[0], box[1], box[2], box[3]};
        }

        if (own != resources && depth < kMaxFormNestingDepth) {
            FormParentMaps mine{form.font_unicode_map,         form.font_width_map,  form.font_code_bytes_map,
                                form.font_codespace_map,       form.font_matrix_map, form.font_vertical_metrics_map,
                                form.font_w2_map,              form.color_space_map};
            visited.insert(number);
            form.nested_forms =
                std::make_shared<const FormXObjectMap>(collect_form_xobjects(doc, own, mine, state, depth + 1));
            visited.erase(number);
        }
        if (own != resources) {
            // Only the form's direct images: what its own forms draw comes with their records, so
            // the walk is not to descend (hence the depth at its limit).
            form.images =
                std::make_shared<const ImageXObjectMap>(collect_image_xobjects(doc, own, state.images, kMaxImageFormDepth));
        }

        if (!form.inherits_resources) memo[number] = form;
        result[name] = std::move(form);
    }
    return result;
}

std::shared_ptr<const FormXObjectMap> CorPdfDocument::get_page_form_xobject_map(int page_index) {
    return page_resources_map(*this, page_index, page_form_xobject_cache, resources_form_xobject_cache,
                              [&](const std::string& resources, FormXObjectMap& map) {
                                  FormParentMaps page;
                                  page.font_unicode_map = get_page_font_unicode_map(page_index);
                                  page.font_width_map = get_page_font_width_map(page_index);
                                  page.font_code_bytes_map = get_page_font_code_bytes_map(page_index);
                                  page.font_codespace_map = get_page_font_codespace_map(page_index);
                                  page.font_matrix_map = get_page_font_matrix_map(page_index);
                                  page.font_vertical_metrics_map = get_page_font_vertical_metrics_map(page_index);
                                  page.font_w2_map = get_page_font_w2_map(page_index);
                                  page.color_space_map = get_page_color_space_map(page_index);

                                  FormWalkState state;
                                  map = collect_form_xobjects(*this, resources, page, state);
                              });
}

}  // namespace CorExtract
