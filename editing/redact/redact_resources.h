// What a rewrite reads of the document besides the content it rewrites: the resources in force at
// each level, the soft masks and tiling patterns they name, and the resources a rewritten copy
// gets when it paints copies of its own.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/cor_pdf_document.h"
#include "editing/redact/content_rewriter.h"
#include "layout/form_xobject.h"

namespace corvane {

// A content stream painted other than by Do (a tiling pattern's cell, a soft mask's group), read
// as a form: content, font maps, matrix, bounding box and the forms of its resources.
struct PaintedStream {
    CorExtract::CorFormXObject form;
    std::string dict;       // the stream's dictionary
    std::string resources;  // the resources its content names
    int pattern_type = 0;   // /PatternType, 0 for a stream that is no pattern
    float xstep = 0.0f;
    float ystep = 0.0f;
};

// A Type 3 font named by a resource dictionary: its glyphs are content streams of their own.
struct Type3Font {
    int number = 0;                          // the font object, 0 when written inline
    std::string dict;
    std::string char_procs;                  // the /CharProcs dictionary
    std::map<int, std::string> glyph_names;  // code -> glyph name, from /Differences
    std::string resources;                   // what the glyph procedures name: the font's own, else the painter's
    std::string state_size;                  // set by a graphics state: the size its /Font entry gives, as written
    std::array<float, 6> matrix{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};  // /FontMatrix, as the reader takes it
};

class RedactResourceReader {
public:
    explicit RedactResourceReader(CorExtract::CorPdfDocument& doc) : doc_(doc) {}

    // The dictionary a value stands for: the referenced object's or the inline one; empty when it
    // is neither.
    std::string dict_of(std::string_view value);
    // The value text of entry `name` of the `category` dictionary of `resources`; empty when none.
    std::string resource(const std::string& resources, const std::string& category, const std::string& name);
    // The object the XObject `name` of `resources` names, by the rule of the reader's maps of
    // XObjects (parse_resource_ref_map); 0 for none.
    int xobject_number(const std::string& resources, const std::string& name);
    // The resources form `number` names itself; empty when it has none of its own.
    std::string form_resources(int number);
    // Object `number` as a stream painted where `painter_resources` and the painter's `fonts` are
    // in force; nothing when it is no stream with content.
    std::optional<PaintedStream> painted_stream(int number, const std::string& painter_resources,
                                                const RedactFontMaps& fonts);
    // The box XObject `name` of `resources` paints in the space it is painted in: the unit square
    // of an image, a form's /BBox through its /Matrix; nothing when that cannot be told.
    std::optional<CorExtract::Rect> xobject_painted_box(const std::string& resources, const std::string& name,
                                                        const RedactFontMaps& fonts);
    // Font `name` of the resources when it is a Type 3 font.
    std::optional<Type3Font> type3_font(const std::string& resources, const std::string& name);
    // The font graphics state `name` of the resources sets by its /Font entry, when it is a Type 3
    // font.
    std::optional<Type3Font> state_type3_font(const std::string& resources, const std::string& name);
    // `resources` (text) with the edits entered into their categories (an edit without a value
    // takes the entry out), each category written inline; the other entries stay as written.
    std::string with_edits(const std::string& resources, const std::vector<ResourceEdit>& edits);

private:
    // The font `value` (a reference or an inline dictionary) stands for, when it is a Type 3 font
    // painted where `resources` are in force.
    std::optional<Type3Font> type3_font_of(const std::string& value, const std::string& resources);

    CorExtract::CorPdfDocument& doc_;
};

}  // namespace corvane
