// Form XObjects of a page: for every form the page's resources name, its decoded content, the
// font and colour-space maps its content can use, its matrix and the forms its own resources
// name, ready for the interpreter to run. Built once per page and shared read-only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "document/cor_pdf_document.h"
#include "document/page_geometry.h"
#include "fonts/font_map_types.h"
#include "fonts/page_font_maps.h"
#include "layout/color_space.h"
#include "layout/image_xobject.h"

namespace CorExtract {

// The font maps a form's content can name: its painter's, with the fonts of its own resources
// entered over them.
struct FormFontMaps {
    PageFontUnicodeMap font_unicode_map;
    PageFontWidthMap font_width_map;
    PageFontCodeBytesMap font_code_bytes_map;
    PageFontCodeSpaceMap font_codespace_map;
    PageFontMatrixMap font_matrix_map;
    PageFontVerticalMetricsMap font_vertical_metrics_map;
    PageFontW2Map font_w2_map;
    StateFontMap state_fonts;
};

// Empty maps for a record built without a painter, so that a record's maps are never null.
const std::shared_ptr<const FormFontMaps>& no_form_font_maps();
const std::shared_ptr<const ColorSpaceMap>& no_form_color_spaces();

struct CorFormXObject {
    std::shared_ptr<const std::vector<uint8_t>> content;
    // Immutable once built and shared: a form whose own resources name no fonts (no colour spaces)
    // holds its painter's maps, and forms of one page whose painter and own dictionary are alike
    // hold one map. A page of many small forms would otherwise copy every map for each of them.
    std::shared_ptr<const FormFontMaps> fonts = no_form_font_maps();
    std::shared_ptr<const ColorSpaceMap> color_spaces = no_form_color_spaces();
    std::array<float, 6> matrix{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    bool has_bbox = false;
    Rect bbox{0.0f, 0.0f, 0.0f, 0.0f};
    int32_t object_number = -1;
    std::shared_ptr<const FormXObjectMap> nested_forms;  // null when the form has no resources of its own
    std::shared_ptr<const ImageXObjectMap> images;       // the images its own resources name; null as above
    // Without resources of its own (or with its painter's very resources) a form paints with the
    // forms and images in force where it is painted, which may differ from one painter to the next.
    bool inherits_resources = false;
};

// The maps a form inherits from the page or form that paints it; neither is null.
struct FormParentMaps {
    std::shared_ptr<const FormFontMaps> fonts = no_form_font_maps();
    std::shared_ptr<const ColorSpaceMap> color_spaces = no_form_color_spaces();
};

// Nested resource levels below the page beyond which forms get no nested form map. A chain of
// distinct forms each with resources of its own is otherwise bounded only by the file's objects.
constexpr int kMaxFormNestingDepth = 32;

// Records and the entries of the maps built for forms' own resources, at most, in one page's
// build; forms met after that are left out. Records share maps, but a file can still name one
// form under many names, or give many forms fonts of their own over a page with many fonts.
constexpr size_t kMaxFormMapEntriesPerPage = size_t{1} << 22;

// Working state of one page's build.
struct FormWalkState {
    std::set<int> xobject_visited;               // forms on the current descent path
    std::map<int, CorFormXObject> form_memo;     // forms finished in this build, by object number
    // Maps built for own resources, by the painter's maps and the own dictionary's text, so that
    // forms repeating one dictionary under one painter share the result instead of rebuilding it.
    std::map<std::pair<std::shared_ptr<const FormFontMaps>, std::string>, std::shared_ptr<const FormFontMaps>>
        own_fonts;
    std::map<std::pair<std::shared_ptr<const ColorSpaceMap>, std::string>, std::shared_ptr<const ColorSpaceMap>>
        own_color_spaces;
    size_t map_entries = 0;                      // against kMaxFormMapEntriesPerPage
    ImageWalkState images;                       // images read so far, shared by every form's map
};

// The page's form map as CorPdfDocument::get_page_form_xobject_map gives it, for a caller that
// holds the page's font maps and colour spaces (as page_font_maps and get_page_color_space_map
// give them): a map built now copies them rather than making them again.
std::shared_ptr<const FormXObjectMap> page_form_xobject_map(CorPdfDocument& doc, int page_index,
                                                            const PageFontMaps& fonts,
                                                            const ColorSpaceMap& color_spaces);

// The walk behind get_page_form_xobject_map over one resource dictionary text. A form is not
// entered inside itself; a form with resources of its own met again is a copy of its first build
// (one without takes the maps of each painter).
FormXObjectMap collect_form_xobjects(CorPdfDocument& doc, const std::string& resources, const FormParentMaps& parent,
                                     FormWalkState& state, int depth = 0);

// The record of one stream painted as a form: object `number` with dictionary `dict`, painted
// where `resources` are in force with the painter's maps `parent`. The walk behind
// collect_form_xobjects, also for streams painted otherwise (a tiling pattern's cell, a soft
// mask's group), which have no /Subtype /Form. Nothing when it has no content or the page's map
// budget is spent.
std::optional<CorFormXObject> build_form_record(CorPdfDocument& doc, int number, const std::string& dict,
                                                const std::string& resources, const FormParentMaps& parent,
                                                FormWalkState& state, int depth = 0);

}  // namespace CorExtract
