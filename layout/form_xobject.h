// Form XObjects of a page: for every form the page's resources name, its decoded content, the
// font and colour-space maps its content can use, its matrix and the forms its own resources
// name, ready for the interpreter to run. Built once per page and shared read-only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "document/cor_pdf_document.h"
#include "document/page_geometry.h"
#include "fonts/font_map_types.h"
#include "layout/color_space.h"
#include "layout/image_xobject.h"

namespace CorExtract {

struct CorFormXObject {
    std::shared_ptr<const std::vector<uint8_t>> content;
    PageFontUnicodeMap font_unicode_map;
    PageFontWidthMap font_width_map;
    PageFontCodeBytesMap font_code_bytes_map;
    PageFontCodeSpaceMap font_codespace_map;
    PageFontMatrixMap font_matrix_map;
    PageFontVerticalMetricsMap font_vertical_metrics_map;
    PageFontW2Map font_w2_map;
    ColorSpaceMap color_space_map;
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

// The maps a form inherits from the page or form that paints it.
struct FormParentMaps {
    PageFontUnicodeMap font_unicode_map;
    PageFontWidthMap font_width_map;
    PageFontCodeBytesMap font_code_bytes_map;
    PageFontCodeSpaceMap font_codespace_map;
    PageFontMatrixMap font_matrix_map;
    PageFontVerticalMetricsMap font_vertical_metrics_map;
    PageFontW2Map font_w2_map;
    ColorSpaceMap color_space_map;
};

// Nested resource levels below the page beyond which forms get no nested form map. A chain of
// distinct forms each with resources of its own is otherwise bounded only by the file's objects.
constexpr int kMaxFormNestingDepth = 32;

// Every form record holds its own copies of the font and colour-space maps, so a file that names
// one form under many names, over a page with many fonts, multiplies them. One page's build
// copies at most this many map entries; forms met after that are left out.
constexpr size_t kMaxFormMapEntriesPerPage = size_t{1} << 22;

// Working state of one page's build.
struct FormWalkState {
    std::set<int> xobject_visited;               // forms on the current descent path
    std::map<int, CorFormXObject> form_memo;     // forms finished in this build, by object number
    size_t copied_map_entries = 0;               // against kMaxFormMapEntriesPerPage
    ImageWalkState images;                       // images read so far, shared by every form's map
};

// The walk behind get_page_form_xobject_map over one resource dictionary text. A form is not
// entered inside itself; a form with resources of its own met again is a copy of its first build
// (one without takes the maps of each painter).
FormXObjectMap collect_form_xobjects(CorPdfDocument& doc, const std::string& resources, const FormParentMaps& parent,
                                     FormWalkState& state, int depth = 0);

}  // namespace CorExtract
