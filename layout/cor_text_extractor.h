// Receives the characters an interpreted page shows, in content-stream order, and places them
// into lines and blocks of a CorPage; finishes the page (boxes, bidi reading order) and turns a
// page into plain text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "layout/cor_glyph.h"
#include "layout/cor_page.h"
#include "layout/overstrike_index.h"

namespace CorExtract {

struct CorImageXObject;

class CorTextExtractor {
public:
    // Options.
    bool no_spaces = false;        // never insert synthetic spaces
    bool keep_ligatures = false;   // place ligatures and presentation forms as they are
    bool keep_whitespace = false;  // do not map space-like code points to U+0020
    bool dedup = true;             // fold overstruck copies of a glyph into one bold character
    bool dehyphenate = true;       // mark lines that end in a joining hyphen
    // Image blocks will be given their pixels: an inline image keeps a copy of its data. Outputs
    // that show no pixels leave the data in the content (megabytes on some pages).
    bool image_samples = true;

    Rect page_box;
    std::vector<CorBlock> blocks;

    // Placement state. The current block and line are derived from the end of `blocks` for
    // every character; the line that took the last character is kept by position because
    // appending lines and blocks moves lines in memory.
    CorBlock* cur_block = nullptr;
    CorLine* cur_line = nullptr;
    std::ptrdiff_t last_line_block = -1;  // -1: no last line
    std::ptrdiff_t last_line_index = -1;
    int32_t prev_code = 32;
    int32_t prev_bidi = 0;
    std::array<float, 2> prev_end{0.0f, 0.0f};
    std::array<float, 2> prev_pen_end{0.0f, 0.0f};  // prev_end moved on by the spacing
    std::array<float, 2> prev_origin{0.0f, 0.0f};
    std::array<float, 2> line_start{0.0f, 0.0f};
    bool new_text_object = true;
    bool line_starts_with_bullet = false;
    bool prev_dropped = true;

    CorTextExtractor() = default;

    // Discards everything placed so far and resets the placement state; options stay.
    void begin_page(float width, float height);
    void hint_new_text_obj() { new_text_object = true; }

    // The id of a font name on the current page: the same for every use of one name.
    uint32_t intern_font(const std::string& name);
    const std::vector<std::string>& fonts() const { return fonts_; }

    // One shown code point; see CorGlyph.
    void add_char(const CorGlyph& g);

    // Appends an image block showing `image` and ends the current text block; its pixels are
    // made later, by attach_image_pixels, and only for outputs that show them. An image whose
    // samples are known to be empty adds nothing.
    void add_image(const Rect& bbox, std::shared_ptr<const CorImageXObject> image);
    void add_image(const Rect& bbox, const CorImageXObject& image);

    // Final boxes, hyphen mark of the last line, bidi reading order; drops empty text blocks.
    // The page takes the placed blocks; the extractor keeps none of them.
    CorPage finish_page();

    // Takes back the storage of a finished page its caller is done with: the lines of the next
    // pages reuse it rather than each allocating and growing their own (a page allocates for
    // every line, and these allocations are too large for the allocator's quick paths). Keeps
    // room for up to kKeptChars characters.
    void recycle(CorPage&& page);

    // The page as UTF-8: lines joined by "\n", hyphenated words joined, blocks separated by "\n".
    std::string get_text(const CorPage& page) const;

    // Run callback of the bidi resolver: user data is a BidiLevelTarget.
    struct BidiLevelTarget {
        const uint32_t* text;
        std::vector<CorChar>* chars;
    };
    static void set_char_bidi_levels(const uint32_t* run, size_t length, int level, int script, void* user);

    // The line that took the last placed character, or null.
    CorLine* last_line();

private:
    // What the characters of one glyph share beyond the glyph itself.
    struct CharShape {
        float size;                   // em, in page units
        std::array<float, 2> up;      // from the baseline to the box's top side
        std::array<float, 2> down;    // from the baseline to the box's bottom side
        bool continuation;
    };
    // A glyph matrix's em size (before any fallback for a degenerate one) and unit writing
    // direction.
    struct Axes {
        float size = 0.0f;
        std::array<float, 2> dir{0.0f, 0.0f};
    };

    void add_char_imp(int32_t cp, const CorGlyph& g, int32_t bidi, int k);
    // The axes of g's matrix. The glyphs of a run of text share them, and their square roots and
    // divisions are the slowest steps of placing a glyph, so the last ones are kept.
    const Axes& axes_of(const CorGlyph& g);
    // Appends a character of g to the current line, its box between left and right.
    void append_char(const CorGlyph& g, const CharShape& shape, int32_t cp, int32_t bidi,
                     const std::array<float, 2>& origin, const std::array<float, 2>& left,
                     const std::array<float, 2>& right, bool synthetic = false, bool wide_gap = false);
    void start_block();
    void start_line(int32_t cp, const std::array<float, 2>& dir, int32_t wmode, const std::array<float, 2>& origin);
    void mark_hyphenated_last_line();

    OverstrikeIndex overstrike_;
    static constexpr size_t kKeptChars = size_t{1} << 14;
    std::vector<std::vector<CorChar>> spare_lines_;  // empty, with room
    size_t spare_room_ = 0;                           // their capacities together
    Axes axes_;
    std::array<uint32_t, 4> axes_key_{};  // the bits of the matrix's a, b, c and d
    int32_t axes_wmode_ = 0;
    bool axes_valid_ = false;
    uint32_t glyphs_ = 0;          // glyphs drawn on the page so far
    bool glyph_skipped_ = false;   // the current glyph was taken for the previous one drawn again
    std::vector<std::string> fonts_;  // by id
    std::unordered_map<std::string, uint32_t> font_ids_;
};

}  // namespace CorExtract
