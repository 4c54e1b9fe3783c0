/*
 * Finds what the names in a content stream stand for, working on the text of resource dictionaries
 * and following indirect references into the document. Lookups go from a category to a named
 * entry, and from there to a painted stream, a painted box or a Type 3 font. Something absent
 * comes back as empty text, 0 or nullopt, so callers test the result. with_edits goes the other
 * way and returns resource text with changes put in, leaving the document's objects alone.
 */
#include "editing/redact/redact_resources.h"

#include <map>
#include <cstdlib>
#include <memory>

#include "document/dict_text.h"
#include "editing/redact/dict_entries.h"
#include "fonts/font_value_cache.h"
#include "layout/page_matrix.h"
#include "layout/pdf_value_reader.h"
#include "layout/xobject_resources.h"

namespace corvane {

// Takes a reference such as "7 0 R" or an inline dictionary; a name, a number or empty text gives
// an empty string.
std::string RedactResourceReader::dict_of(std::string_view value) {
    if (int n = reference_number(value)) return doc_.read_obj_shared(n)->dict;
    return value.substr(0, 2) == "<<" ? std::string(value) : std::string();
}

// The category may be inline or an object of its own, but the entry is returned as written. With
// /Font 7 0 R and /F1 12 0 R in object 7, the answer for F1 is "12 0 R", from which type3_font_of
// can still take the object number.
std::string RedactResourceReader::resource(const std::string& resources, const std::string& category,
                                           const std::string& name) {
    if (resources.empty()) return {};
    const std::string dict = dict_of(dict_entry(resources, category));
    return dict.empty() ? std::string() : dict_entry(dict, name);
}

int RedactResourceReader::xobject_number(const std::string& resources, const std::string& name) {
    const std::map<std::string, int> names = CorExtract::parse_resource_ref_map(CorExtract::xobject_dict_text(doc_, resources));
    const auto it = names.find(name);
    // 0 is free to mean "not found", since no PDF object in use has that number.
    return it == names.end() ? 0 : it->second;
}

std::string RedactResourceReader::form_resources(int number) {
    // Empty for an owner that is no form, on which the property lookup of a page turns to the
    // page's resources.
    if (number < 1) return {};
    return CorExtract::form_resources_text(doc_, doc_.read_obj_shared(number)->dict);
}

std::optional<PaintedStream> RedactResourceReader::painted_stream(int number, const std::string& painter_resources,
                                                                   const RedactFontMaps& fonts) {
    if (number < 1) return std::nullopt;
    bool has_data = false;
    const std::string dict = CorExtract::xobject_dict_peek(doc_, number, has_data);
    if (!has_data || dict.empty()) return std::nullopt;
    // The painter's fonts are handed down as the parent's, for a stream that relies on them.
    auto maps = std::make_shared<CorExtract::FormFontMaps>();
    maps->font_width_map = fonts.widths;
    maps->font_code_bytes_map = fonts.code_bytes;
    maps->font_codespace_map = fonts.codespaces;
    maps->font_vertical_metrics_map = fonts.vertical_metrics;
    maps->font_w2_map = fonts.w2;
    CorExtract::FormParentMaps parent;
    parent.fonts = std::move(maps);
    CorExtract::FormWalkState state;
    std::optional<CorExtract::CorFormXObject> form =
        CorExtract::build_form_record(doc_, number, dict, painter_resources, parent, state);
    if (!form) return std::nullopt;
    // Content that names its painter's resources paints their forms: for a Type 3 glyph those of
    // the font, which are not the forms in force where the glyph is shown.
    if (form->inherits_resources && !form->nested_forms)
        form->nested_forms = std::make_shared<const CorExtract::FormXObjectMap>(
            CorExtract::collect_form_xobjects(doc_, painter_resources, parent, state));
    PaintedStream out;
    out.form = std::move(*form);
    out.dict = dict;
    // Asked of out.form, because `form` has been moved from by now.
    out.resources = out.form.inherits_resources ? painter_resources : form_resources(number);
    // The three pattern values fall back to 0 when the dictionary lacks them, as that of an
    // ordinary form does.
    out.pattern_type = CorExtract::parse_int_after_key(dict, "/PatternType", 0);
    out.xstep = static_cast<float>(CorExtract::parse_number_after_key(dict, "/XStep", 0.0));
    out.ystep = static_cast<float>(CorExtract::parse_number_after_key(dict, "/YStep", 0.0));
    return out;
}

std::optional<CorExtract::Rect> RedactResourceReader::xobject_painted_box(const std::string& resources,
                                                                         const std::string& name,
                                                                         const RedactFontMaps& fonts) {
    const int number = xobject_number(resources, name);
    if (number < 1) return std::nullopt;
    const std::string subtype = dict_entry(doc_.read_obj_shared(number)->dict, "Subtype");
    // PDF paints an image into the unit square of the current space, whatever its size in pixels.
    if (subtype == "/Image") return CorExtract::Rect{0.0f, 0.0f, 1.0f, 1.0f};
    if (subtype != "/Form") return std::nullopt;
    const std::optional<PaintedStream> form = painted_stream(number, resources, fonts);
    if (!form || !form->form.has_bbox) return std::nullopt;
    // Puts the box into the space of the painter. A box of 0 0 10 20 under the matrix 2 0 0 2 5 5
    // becomes 5 5 25 45.
    return CorExtract::transform_rect(form->form.bbox, form->form.matrix);
}

std::optional<Type3Font> RedactResourceReader::type3_font(const std::string& resources, const std::string& name) {
    return type3_font_of(resource(resources, "Font", name), resources);
}

std::optional<Type3Font> RedactResourceReader::state_type3_font(const std::string& resources, const std::string& name) {
    const std::string state = dict_of(resource(resources, "ExtGState", name));
    std::string entry = dict_entry(state, "Font");
    // The array may be an object of its own; its body is read, since an array is no dictionary.
    if (const int n = reference_number(entry)) entry = doc_.read_obj_shared(n)->body;
    // [font size], as the reader takes it.
    const std::vector<std::string> items = CorExtract::split_array_elements(entry);
    if (items.size() < 2) return std::nullopt;
    std::optional<Type3Font> font = type3_font_of(items[0], resources);
    // The size stays as the text found in the array.
    if (font) font->state_size = items[1];
    return font;
}

std::optional<Type3Font> RedactResourceReader::type3_font_of(const std::string& value, const std::string& resources) {
    Type3Font font;
    font.dict = dict_of(value);
    if (dict_entry(font.dict, "Subtype") != "/Type3") return std::nullopt;
    // Stays 0 for a font written inline, which has no object to read the matrix from by number.
    font.number = reference_number(value);
    if (font.number > 0) {
        font.matrix = CorExtract::font_matrix_value(doc_, font.number);
    } else {
        std::string matrix = dict_entry(font.dict, "FontMatrix");
        if (const int n = reference_number(matrix)) matrix = doc_.read_obj_shared(n)->body;
        CorExtract::parse_matrix_array(matrix, font.matrix);
    }
    font.char_procs = dict_of(dict_entry(font.dict, "CharProcs"));
    const std::string own = dict_of(dict_entry(font.dict, "Resources"));
    // A font without resources of its own has its glyphs painted with those passed in.
    font.resources = own.empty() ? resources : own;
    // An encoding given as a bare name yields empty text here, and so no differences.
    const std::string encoding = dict_of(dict_entry(font.dict, "Encoding"));
    std::string differences = dict_entry(encoding, "Differences");
    if (reference_number(differences)) differences = doc_.read_obj_shared(reference_number(differences))->body;
    // The code for the next name, or -1 while no valid number has been read. [65 /A /B 97 /a]
    // gives 65 A, 66 B and 97 a.
    long code = -1;
    for (const std::string& item : CorExtract::split_array_elements(differences)) {
        if (item.rfind("/", 0) == 0) {
            // Codes outside 0 to 255 are passed over, so a run of names that goes beyond 255 stops
            // there.
            if (code >= 0 && code < 256) font.glyph_names[static_cast<int>(code++)] = decode_name(item.substr(1));
        } else {
            char* stop = nullptr;
            const long n = std::strtol(item.c_str(), &stop, 10);
            // The whole item has to be an integer; otherwise the names after it are skipped until
            // the next number.
            code = stop && *stop == '\0' && !item.empty() ? n : -1;
        }
    }
    return font;
}

std::string RedactResourceReader::with_edits(const std::string& resources, const std::vector<ResourceEdit>& edits) {
    // Grouped so that the edits of one category go into the same dictionary text, which is then
    // written back once.
    std::map<std::string, std::vector<const ResourceEdit*>> by_category;
    for (const ResourceEdit& e : edits) by_category[e.category].push_back(&e);
    std::string out = resources.empty() ? std::string("<< >>") : resources;
    for (const auto& [category, list] : by_category) {
        // A category held by reference is copied out and ends up inline in the result, so other
        // users of the shared object see no change.
        std::string sub = dict_of(dict_entry(out, category));
        if (sub.empty()) sub = "<< >>";
        for (const ResourceEdit* e : list) {
            // An empty value takes the entry out. Edits of a category run in the order given, so
            // the last one for a name decides.
            sub = e->value.empty()
                      ? remove_dict_entries(sub, [e](const DictEntrySpan& span) { return span.key == e->name; })
                      : set_dict_value(sub, e->name, e->value);
        }
        out = set_dict_value(out, category, sub);
    }
    return out;
}

}  // namespace corvane
