// Glyph widths measured from a font program through FreeType, for the codes a font dictionary
// leaves without a width.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "document/cor_pdf_object.h"
#include "fonts/answered_codes.h"
#include "fonts/font_map_types.h"

namespace CorExtract {

class CorPdfDocument;
struct KeptSubstituteFace;

// The glyph widths of a simple font's program, by code, measured when first asked for; the face
// is the embedded program, else the first standard-14 substitute file that opens. It is opened at
// the first measure that needs it and kept with its own FreeType library, so that any thread may
// ask. Callers look up a code here only when the dictionary gives it no width. Measuring all 256
// codes up front cost more than reading the page when a page shows a few dozen of them.
//
// A code's width is the advance of the glyph of its text's first character, else (codes 0..255)
// of the code's glyph in the first charmap that has it, in em. A composite font has none: a CID
// that its /W leaves out is drawn with the descendant's /DW, not its glyph's advance.
class MeasuredWidths {
public:
    // What measuring needs, read from the font object.
    static std::shared_ptr<MeasuredWidths> of_simple_font(CorPdfDocument& doc, const CorPdfObject& font,
                                                          std::shared_ptr<const FontUnicodeMap> unicode);
    ~MeasuredWidths();
    MeasuredWidths(const MeasuredWidths&) = delete;
    MeasuredWidths& operator=(const MeasuredWidths&) = delete;

    bool find(int code, float& width);
    // Adds the width of every code that has one and is not in `widths` yet.
    void add_all(FontWidthMap& widths);

private:
    MeasuredWidths() = default;
    void read_font(CorPdfDocument& doc, const std::string& descriptor, std::string base,
                   std::shared_ptr<const FontUnicodeMap> unicode);
    const std::vector<int>* text_of(int code) const;
    bool measure(int code, float& width);
    bool open_source();
    FT_Face open_face();
    FT_UInt glyph_of_text(FT_ULong c);
    FT_UInt glyph_of_code(int code);
    void record_lookups();
    bool advance_of(FT_UInt g, float& width);

    bool load_program();

    std::mutex mutex_;
    std::shared_ptr<const FontUnicodeMap> unicode_;
    // The program is decoded when a face is first needed: a font whose dictionary gives every
    // width a page shows needs none.
    std::weak_ptr<CorPdfDocument> doc_;
    std::string descriptor_;
    bool program_loaded_ = false;
    std::vector<uint8_t> program_;  // the face reads it in place
    std::string base_;

    bool source_tried_ = false;
    bool face_tried_ = false;
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    std::shared_ptr<KeptSubstituteFace> kept_;
    FT_Long num_glyphs_ = 0;
    int upem_ = 1000;
    // Per code measured under mutex_: its width, NaN when it has none.
    std::unordered_map<int, float> results_;
    // The same answers, for readers that take no lock.
    AnsweredCodes answered_;
};

}  // namespace CorExtract
