// Glyph widths measured from a font program through FreeType, for the codes a font dictionary
// leaves without a width.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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

// The first descendant font of a font whose /Subtype is Type0.
bool load_descendant_font(CorPdfDocument& doc, const CorPdfObject& font, CorPdfObject& out);

// The glyph widths of a font's program, by code, measured when first asked for; the face is the
// embedded program, else the first standard-14 substitute file that opens. It is opened at the
// first measure that needs it and kept with its own FreeType library, so that any thread may ask.
// Readers look up a simple font's code here only when the dictionary gives it no width; a
// composite font's dictionary gives every CID one (/W, else /DW), and its measures only tell how
// far a glyph reaches as drawn. Measuring every code up front (256 of a simple font, 65,536 CIDs
// of a composite one) cost more than reading the page when a page shows a few dozen of them.
//
// A composite (Type0) font: a CID's width is the advance of its glyph by /CIDToGIDMap, else (no
// glyph, and the code has text) of the glyph of its text's first character, in em; measured on a
// substitute file, the wider of the two.
// A simple font: a code's width is the advance of the glyph of its text's first character, else
// (codes 0..255) of the code's glyph in the first charmap that has it, in em. Readers pick the
// glyph of a code of an embedded program differently (cmaps, symbol pages, glyph names), so its
// outline as drawn reaches as far as any glyph a reader may take reaches.
class MeasuredWidths {
public:
    // What measuring needs, read from the font object.
    static std::shared_ptr<MeasuredWidths> of_composite_font(CorPdfDocument& doc, const CorPdfObject& font,
                                                             std::shared_ptr<const FontUnicodeMap> unicode);
    static std::shared_ptr<MeasuredWidths> of_simple_font(CorPdfDocument& doc, const CorPdfObject& font,
                                                          std::shared_ptr<const FontUnicodeMap> unicode);
    ~MeasuredWidths();
    MeasuredWidths(const MeasuredWidths&) = delete;
    MeasuredWidths& operator=(const MeasuredWidths&) = delete;

    bool find(int code, float& width);
    // The glyph `code` measures as, outline included; false when none does. A code that measures
    // as no width whose glyph a reader may still draw has its outline, with an advance of 0.
    bool find_drawn(int code, DrawnGlyph& glyph);
    // Adds the width of every code that has one and is not in `widths` yet.
    void add_all(FontWidthMap& widths);

    struct GidMap {
        enum Kind { kNone, kIdentity, kVector } kind = kNone;
        std::vector<uint16_t> gids;
    };

private:
    MeasuredWidths() = default;
    void read_font(CorPdfDocument& doc, const std::string& descriptor, std::string base,
                   std::shared_ptr<const FontUnicodeMap> unicode);
    const std::vector<int>* text_of(int code) const;
    bool measure(int code, DrawnGlyph& glyph);
    // Under mutex_ (which `lock` holds): the recorded measure of `code`, measured now when there
    // is none yet; NaN advance when the code measures as nothing.
    const DrawnGlyph& measured_under(std::unique_lock<std::mutex>& lock, int code);
    bool measure_composite(int code, const std::vector<int>* text, DrawnGlyph& glyph);
    FT_UInt glyph_of_cid(int code) const;
    // A face of the font's own program for one thread to measure a composite font's code on,
    // outside mutex_ (which `lock` holds); null when the code is measured under the lock instead.
    FT_Face take_face(std::unique_lock<std::mutex>& lock);
    // A face no thread measures on, taken without the lock; null when none is free now.
    FT_Face take_free_face();
    FT_Face open_spare_face();
    // Needs no lock, and must not be called with mutex_ held.
    void give_back(FT_Face face);
    // Once the face of a composite font's own program is open: from then on codes are measured
    // on free faces without the lock.
    void measure_apart_from_now();
    bool measure_composite_on(FT_Face face, int code, DrawnGlyph& glyph) const;
    bool measure_simple(int code, const std::vector<int>* text, DrawnGlyph& glyph);
    // Where readers may take other glyphs for `code` of an embedded simple program than
    // `measured` (0: none measured), `glyph` reaches as far as any glyph of the program does.
    void add_other_glyphs(int code, const std::vector<int>* text, FT_UInt measured, DrawnGlyph& glyph);
    // The reach of every glyph of the face together, .notdef's too (under mutex_), found once.
    const DrawnGlyph& all_glyphs();
    // .notdef of `face` (face_ or a free face of the same program), without an outline when it
    // has none.
    DrawnGlyph notdef_glyph(FT_Face face) const;
    bool open_source();
    FT_Face open_face();
    FT_UInt glyph_of_text(FT_ULong c);
    FT_UInt glyph_of_code(int code);
    void record_lookups();
    bool glyph_units(FT_UInt g, DrawnGlyph& glyph);

    bool load_program();

    std::mutex mutex_;
    bool simple_ = false;
    GidMap gid_map_;
    std::shared_ptr<const FontUnicodeMap> unicode_;
    // The program is decoded when a face is first needed: a font whose dictionary gives every
    // width a page shows needs none, and decoding a whole CJK program cost more than the page.
    std::weak_ptr<CorPdfDocument> doc_;
    std::string descriptor_;
    bool program_loaded_ = false;
    std::vector<uint8_t> program_;  // the face reads it in place
    std::string base_;
    int last_ = 0;  // the highest code measured without text

    std::optional<DrawnGlyph> all_glyphs_;
    // The glyph names the font's /Encoding gives its codes: its base encoding's table (null for
    // none) and its /Differences.
    const char* const* base_names_ = nullptr;
    std::map<int, std::string> difference_names_;

    bool source_tried_ = false;
    bool face_tried_ = false;
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    // Threads reading pages of a CJK document ask for thousands of new codes of one font at once,
    // and measuring them all on face_ under mutex_ made them queue: a composite font measured from
    // its own program measures outside the lock, each thread on a face no other thread uses at the
    // time, face_ or one of the spare faces of the same program. Taking a free face and giving it
    // back take no lock, nor does recording the answer: with two lock holds for every code met
    // first, the threads still queued on mutex_ while a page met the font's codes. Faces are made
    // and released under mutex_ (the library is shared), at most kMaxSpareFaces spare ones; a
    // thread that finds no free face and may make no other waits under mutex_ for one.
    static constexpr size_t kMaxSpareFaces = 7;
    std::atomic<bool> measures_apart_{false};  // set once; what measuring reads is set before it
    std::array<std::atomic<FT_Face>, kMaxSpareFaces + 1> free_faces_{};
    std::atomic<int> face_waiters_{0};
    std::condition_variable face_free_;
    std::vector<FT_Face> spare_faces_;  // every spare face made, to be released with face_
    size_t spare_faces_made_ = 0;
    std::shared_ptr<KeptSubstituteFace> kept_;
    FT_Long num_glyphs_ = 0;
    int upem_ = 1000;
    // Per code measured under mutex_: its measure, a NaN advance when it has none.
    std::unordered_map<int, DrawnGlyph> results_;
    // Those answers (but of codes past its range) and those measured without the lock, for
    // readers that take no lock; for the answers measured under mutex_ also (recorded first) the
    // top, bottom, left and right of the outline, found when there is one.
    AnsweredCodes answered_;
    AnsweredCodes tops_;
    AnsweredCodes bottoms_;
    AnsweredCodes lefts_;
    AnsweredCodes rights_;
};

}  // namespace CorExtract
