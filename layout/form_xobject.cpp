// get_page_form_xobject_map and the form walk: each form with its content, the maps its content
// can name, its matrix and the forms of its own resources.
#include "layout/form_xobject.h"

#include <optional>

#include "document/dict_text.h"
#include "fonts/font_value_cache.h"
#include "fonts/page_font_maps.h"
#include "fonts/page_font_resources.h"
#include "layout/color_space.h"
#include "layout/page_resources.h"
#include "layout/xobject_resources.h"

namespace CorExtract {

namespace {

// The dictionary text under `key` (/Font, /ExtGState) of a resource dictionary, referenced or inline.
std::string resource_dict_text(CorPdfDocument& doc, const std::string& resources, const char* key) {
    std::string dict;
    const int ref = CorPdfDocument::parse_ref_id_after_key(resources, key);
    if (ref > 0) dict = doc.read_obj_shared(ref)->dict;
    if (dict.empty()) extract_dict_after_key(resources, key, dict);
    return dict;
}

std::string font_dict_text(CorPdfDocument& doc, const std::string& resources) {
    return resource_dict_text(doc, resources, "/Font");
}

// The /W2 metrics of the fonts of a form's own font dictionary. A name the form redefines must
// not keep the inherited font's metrics; the font builders have just filled the document's W2
// cache for every font of the dictionary.
void enter_form_w2_metrics(CorPdfDocument& doc, const std::string& fonts, PageFontW2Map& w2) {
    for (const auto& [name, num] : font_resource_ids(doc, fonts)) {
        auto metrics = font_w2_value(doc, num);
        if (metrics && !metrics->empty())
            w2[name] = std::move(metrics);
        else
            w2.erase(name);
    }
}

size_t map_entries(const FormFontMaps& f) {
    return f.font_unicode_map.size() + f.font_width_map.size() + f.font_code_bytes_map.size() +
           f.font_codespace_map.size() + f.font_matrix_map.size() + f.font_vertical_metrics_map.size() +
           f.font_w2_map.size();
}

// Counts `entries` against the page's budget; false once it is spent.
bool spend(FormWalkState& state, size_t entries) {
    if (entries > kMaxFormMapEntriesPerPage - state.map_entries) {
        state.map_entries = kMaxFormMapEntriesPerPage;
        return false;
    }
    state.map_entries += entries;
    return true;
}

// The painter's maps `parent` with what the form's own dictionary `text` enters over them (`fill`),
// shared by the page's forms that have the same painter and text: the painter's very maps when
// `text` is empty. Null once the budget is spent.
template <class Maps, class Size, class Fill>
std::shared_ptr<const Maps> own_maps(
    std::string text, const std::shared_ptr<const Maps>& parent,
    std::map<std::pair<std::shared_ptr<const Maps>, std::string>, std::shared_ptr<const Maps>>& built,
    FormWalkState& state, Size size, Fill fill) {
    if (text.empty()) return parent;
    auto key = std::make_pair(parent, std::move(text));
    if (auto it = built.find(key); it != built.end()) return it->second;
    if (!spend(state, size(*parent))) return nullptr;
    auto maps = std::make_shared<Maps>(*parent);
    fill(key.second, *maps);
    const size_t before = size(*parent), after = size(*maps);
    if (after > before && !spend(state, after - before)) return nullptr;
    return built.emplace(std::move(key), std::move(maps)).first->second;
}

}  // namespace

const std::shared_ptr<const FormFontMaps>& no_form_font_maps() {
    static const std::shared_ptr<const FormFontMaps> none = std::make_shared<const FormFontMaps>();
    return none;
}

const std::shared_ptr<const ColorSpaceMap>& no_form_color_spaces() {
    static const std::shared_ptr<const ColorSpaceMap> none = std::make_shared<const ColorSpaceMap>();
    return none;
}

std::optional<CorFormXObject> build_form_record(CorPdfDocument& doc, int number, const std::string& dict,
                                                const std::string& resources, const FormParentMaps& parent,
                                                FormWalkState& state, int depth) {
    std::set<int>& visited = state.xobject_visited;
    auto content = decoded_xobject_stream(doc, number, *doc.read_obj_shared(number), dict);
    if (!content || content->empty()) return std::nullopt;
    if (!spend(state, 1)) return std::nullopt;

    CorFormXObject form;
    form.content = std::move(content);
    form.fonts = parent.fonts;
    form.color_spaces = parent.color_spaces;
    form.object_number = number;

    std::string own = form_resources_text(doc, dict);
    if (own.empty()) own = resources;
    form.inherits_resources = own == resources;
    if (own != resources) {
        // Graphics states that set fonts count with the font dictionary: a form whose own
        // resources name either has maps of its own.
        const std::string states = resource_dict_text(doc, own, "/ExtGState");
        form.fonts = own_maps(
            states.empty() ? font_dict_text(doc, own) : font_dict_text(doc, own) + "\n" + states, parent.fonts,
            state.own_fonts, state,
            [](const FormFontMaps& m) { return map_entries(m); },
            [&](const std::string&, FormFontMaps& m) {
                build_font_maps_for_resources(doc, own, m.font_unicode_map, m.font_width_map,
                                              m.font_code_bytes_map, m.font_codespace_map, m.font_matrix_map,
                                              m.font_vertical_metrics_map);
                enter_form_w2_metrics(doc, font_dict_text(doc, own), m.font_w2_map);
                for (auto& [name, font] : state_fonts_of(doc, own, nullptr)) m.state_fonts[name] = std::move(font);
            });
        if (!form.fonts) return std::nullopt;
        form.color_spaces = own_maps(
            color_space_dict_text(doc, own), parent.color_spaces, state.own_color_spaces, state,
            [](const ColorSpaceMap& m) { return m.size(); },
            [&](const std::string& spaces, ColorSpaceMap& m) { load_color_space_resources(&doc, spaces, m); });
        if (!form.color_spaces) return std::nullopt;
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
        visited.insert(number);
        form.nested_forms = std::make_shared<const FormXObjectMap>(
            collect_form_xobjects(doc, own, FormParentMaps{form.fonts, form.color_spaces}, state, depth + 1));
        visited.erase(number);
    }
    if (own != resources) {
        // Only the form's direct images: what its own forms draw comes with their records, so
        // the walk is not to descend (hence the depth at its limit).
        form.images =
            std::make_shared<const ImageXObjectMap>(collect_image_xobjects(doc, own, state.images, kMaxImageFormDepth));
    }

    return form;
}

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
            if (spend(state, 1)) result[name] = done->second;
            continue;
        }
        bool has_data = false;
        const std::string dict = xobject_dict_peek(doc, number, has_data);
        if (!has_data || dict.empty()) continue;
        if (parse_name_after_key(dict, "/Subtype") != "Form") continue;

        std::optional<CorFormXObject> built = build_form_record(doc, number, dict, resources, parent, state, depth);
        if (!built) continue;
        CorFormXObject& form = *built;
        if (!form.inherits_resources) memo[number] = form;
        result[name] = std::move(form);
    }
    return result;
}

namespace {

// The page's form map, cached as every page resource map is; make_parents gives the page's font
// maps and colour spaces, asked for only when the map is built.
template <class MakeParents>
std::shared_ptr<const FormXObjectMap> form_map_of_page(CorPdfDocument& doc, int page_index, MakeParents make_parents) {
    return page_resources_map(doc, page_index, doc.page_form_xobject_cache, doc.resources_form_xobject_cache,
                              [&](const std::string& resources, FormXObjectMap& map) {
                                  const FormParentMaps page = make_parents();
                                  FormWalkState state;
                                  map = collect_form_xobjects(doc, resources, page, state);
                              });
}

FormParentMaps page_parent_maps(PageFontMaps maps, ColorSpaceMap color_spaces) {
    auto fonts = std::make_shared<FormFontMaps>();
    fonts->font_unicode_map = std::move(maps.unicode);
    fonts->font_width_map = std::move(maps.widths);
    fonts->font_code_bytes_map = std::move(maps.code_bytes);
    fonts->font_codespace_map = std::move(maps.codespaces);
    fonts->font_matrix_map = std::move(maps.matrices);
    fonts->font_vertical_metrics_map = std::move(maps.vertical_metrics);
    fonts->font_w2_map = std::move(maps.w2);
    fonts->state_fonts = std::move(maps.state_fonts);
    return FormParentMaps{std::move(fonts), std::make_shared<const ColorSpaceMap>(std::move(color_spaces))};
}

}  // namespace

std::shared_ptr<const FormXObjectMap> CorPdfDocument::get_page_form_xobject_map(int page_index) {
    return form_map_of_page(*this, page_index, [&] {
        return page_parent_maps(page_font_maps(*this, page_index), get_page_color_space_map(page_index));
    });
}

std::shared_ptr<const FormXObjectMap> page_form_xobject_map(CorPdfDocument& doc, int page_index,
                                                            const PageFontMaps& fonts,
                                                            const ColorSpaceMap& color_spaces) {
    return form_map_of_page(doc, page_index, [&] { return page_parent_maps(fonts, color_spaces); });
}

}  // namespace CorExtract
