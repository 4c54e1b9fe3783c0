// Rewrites one content stream so that every glyph whose box meets a redaction zone disappears.
// Everything else is written back; a removed run becomes a TJ adjustment of its advance, so the
// glyphs after it keep their places. Form XObjects, soft mask groups and tiling pattern cells
// are rewritten per placement: one that loses glyphs becomes a copy painted under a new name.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "document/cor_pdf_document.h"
#include "document/page_geometry.h"
#include "editing/redact/redact_writer.h"
#include "fonts/font_map_types.h"
#include "layout/glyph_placement.h"
#include "layout/interpreter_state.h"
#include "layout/text_showing.h"
#include "layout/text_state_operators.h"

namespace corvane {

using Matrix6 = std::array<float, 6>;  // a b c d e f; (x, y) -> (a x + c y + e, b x + d y + f)
using RedactRect = CorExtract::Rect;    // x0 <= x1, y0 <= y1

// Form nesting below the page that gets rewritten. A deeper form painted on a page with zones
// cannot be shown to keep nothing under them, so the page is refused.
constexpr int kMaxRedactFormDepth = 8;

// Content of forms, soft masks and pattern cells one page's rewrite reads in all, over every
// placement and nesting level. Forms that paint each other many times would otherwise multiply
// the work level by level; past the budget the page is refused. A form is never entered inside
// itself (readers do not paint it there either).
constexpr size_t kMaxRedactFormBytesPerRewrite = size_t{64} << 20;

// Copies of a tiling pattern's zones that one cell's rewrite tests at most: a cell repeated
// more densely over a zone is refused.
constexpr size_t kMaxRedactPatternTiles = 4096;

// Why a page cannot be redacted: something painted where a zone may lie that the rewrite cannot
// follow. Nothing is written then.
class RedactRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Operators read only their last few operands and real pages nest q a few dozen levels, but each
// held operand or saved state costs far more memory than its bytes in the stream. Beyond these
// bounds the oldest half of the operands is dropped, and a q is written back without saving.
constexpr size_t kMaxRedactOperands = 1024;
constexpr size_t kMaxRedactSaveDepth = 1024;

// The fonts one content level can use, keyed by resource name.
struct RedactFontMaps {
    CorExtract::PageFontWidthMap widths;
    CorExtract::PageFontCodeBytesMap code_bytes;
    CorExtract::PageFontCodeSpaceMap codespaces;
    CorExtract::PageFontVerticalMetricsMap vertical_metrics;
    CorExtract::PageFontW2Map w2;  // vertical advances and position vectors of vertical fonts
    CorExtract::StateFontMap state_fonts;  // fonts that ExtGState resources set

    // The maps as the shared text state selects fonts from them; valid while this object lives.
    CorExtract::FontResources resources() const;
};

// An entry a rewritten level adds to or changes in its resources: a copy painted under a new
// name, a property list without the replacement text of glyphs that went, a Type 3 font without
// the procedures of glyphs that went, or (without a value) an entry no placement paints any more.
struct ResourceEdit {
    std::string category;  // XObject, ExtGState, Pattern, Properties, Font
    std::string name;
    std::string value;     // value text as it stands in the dictionary; empty: the entry goes
};

// A stream (form, soft mask group, tiling pattern) rewritten for one placement that lost glyphs:
// a new object, painted from there under a new name, while other placements keep the input's.
struct PlacementCopy {
    int source = 0;          // the input's stream, whose dictionary the copy takes
    std::string dict;        // set instead of `source` for a copy that is a plain dictionary (a font)
    std::string resources;   // the copy's resources when they differ from the source's, else empty
    std::vector<uint8_t> data;
};

// The copies of one rewrite by new object number. Numbers come from `next_number` when it is
// set (shared by the page jobs of one call, starting above the input's objects), else from
// `local_next`.
struct RewrittenForms {
    std::map<int, PlacementCopy> copies;
    std::atomic<int>* next_number = nullptr;
    int local_next = 1 << 24;
    int allocate() { return next_number ? next_number->fetch_add(1) : local_next++; }
};

class RedactResourceReader;

// What one rewrite did, over the content and every form it painted.
struct RedactStats {
    size_t scanned_text_ops = 0;  // Tj, TJ, ' and " operations read
    size_t removed_text_ops = 0;  // those of them that lost at least one glyph
    size_t stripped_lists = 0;    // inline property lists written again without their replacement text
    // Marked content that lost glyphs, as (0 for the page or the form's object number, MCID): the
    // structure elements over it must lose their replacement text as well.
    std::set<std::pair<int, int>> lost_mcids;
};

// The property list a BDC names (/Tag /Name BDC) in the resources of the content that holds it:
// 0 for the page, else the form's object number. Empty when there is none.
using PropertyListLookup = std::function<std::string(int owner, const std::string& name)>;

struct RedactOptions {
    // A glyph goes when the share of its box inside one zone reaches this; at 0 any overlap does.
    float min_overlap_ratio = 0.0f;
    RedactStats* stats = nullptr;                  // may be null
    const PropertyListLookup* properties = nullptr;  // may be null: named property lists then stay unread
    // With a reader, soft masks and tiling patterns are rewritten too, and copies get resources
    // of their own; `resources` is the text of the content's resource dictionary.
    RedactResourceReader* reader = nullptr;
    std::string resources;
    // Set to the content's resources with its edits when it has any (copies painted under new
    // names, property lists stripped), else left alone.
    std::string* edited_resources = nullptr;
};

// m x n: the matrix that applies m first.
Matrix6 multiply(const Matrix6& m, const Matrix6& n);

// The box a glyph placed by the shared text state is weighed by: the reader's character box, its
// height scaled to one em where the font's ascent and descent exceed that.
RedactRect redaction_glyph_box(const CorExtract::GraphicsState& gs, const CorExtract::ShownGlyph& glyph);

// The box of a placed glyph as its program draws it (of a letter, when the program is not known
// here), weighed as well: the renderers draw the whole glyph from its own origin, however narrow
// its width, whatever the descriptor's ascent and descent, and in vertical writing wherever its
// position vector puts it. Nothing for a Type 3 glyph, which is weighed by its procedure.
std::optional<RedactRect> drawn_glyph_box(const CorExtract::GraphicsState& gs, const CorExtract::PlacedGlyph& glyph);

// Where a font paints the glyph of a code beyond its character box, in the glyph's own space (em
// of the font size, x along the baseline from its origin): a Type 3 glyph's procedure paints
// where it likes. False when the box says it all.
using GlyphPaintedBox = std::function<bool(int code, RedactRect& box)>;

// Splits one shown string glyph by glyph, placed as the page reader places them, and advances the
// text matrix over all of them. A glyph goes when its box, or where `painted` says it paints,
// meets a zone.
// `disputed`, when given, is set when a kept glyph's width is one the renderers take
// differently (FontWidths::disputed).
std::vector<TjSegment> split_tj_string(const std::vector<uint8_t>& bytes, CorExtract::GraphicsState& gs,
                                       const std::vector<RedactRect>& zones, float min_overlap_ratio = 0.0f,
                                       const GlyphPaintedBox* painted = nullptr, bool* disputed = nullptr);

// Whether a glyph box (in user space) is to go: with a ratio of 0, the box pulled in by a tenth
// of its size on every side (by no more than the insets given) meets a zone (edges included);
// otherwise the share of the box inside one zone reaches the ratio.
bool glyph_in_zones(const RedactRect& box, const std::vector<RedactRect>& zones, float min_overlap_ratio,
                    float max_inset_x = std::numeric_limits<float>::infinity(),
                    float max_inset_y = std::numeric_limits<float>::infinity());

// `forms` may be null (no forms), `rewritten` may be null (form results are then dropped).
std::string rewrite_content_stream(const std::vector<uint8_t>& content, const Matrix6& ctm,
                                   const std::vector<RedactRect>& zones, const RedactFontMaps& fonts,
                                   const CorExtract::FormXObjectMap* forms, RewrittenForms* rewritten, int depth,
                                   const RedactOptions& options = {});

}  // namespace corvane
