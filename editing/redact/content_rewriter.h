// Rewrites one content stream so that every glyph whose box meets a redaction zone disappears.
// Everything else is written back; a removed run becomes a TJ adjustment of its advance, so the
// glyphs after it keep their places. Form XObjects are rewritten too and handed back by object
// number.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "document/cor_pdf_document.h"
#include "document/page_geometry.h"
#include "editing/redact/redact_writer.h"
#include "fonts/font_map_types.h"
#include "layout/interpreter_state.h"
#include "layout/text_showing.h"
#include "layout/text_state_operators.h"

namespace corvane {

using Matrix6 = std::array<float, 6>;  // a b c d e f; (x, y) -> (a x + c y + e, b x + d y + f)
using RedactRect = CorExtract::Rect;    // x0 <= x1, y0 <= y1

// Form nesting below the page that still gets rewritten; a deeper Do is written back as it came.
constexpr int kMaxRedactFormDepth = 8;

// Form content one rewrite reads in all, over every placement and nesting level. Forms that paint
// each other many times would otherwise multiply the work level by level; past the budget a Do is
// written back and its form left as it stands. A form is also never entered inside itself.
constexpr size_t kMaxRedactFormBytesPerRewrite = size_t{64} << 20;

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

// Rewritten form streams by object number, shared by every level of a rewrite and by the page
// jobs of one call. When `lock` is set, each form's read-rewrite-store runs under it, so jobs on
// other threads that draw the same form add their removals to one another's.
struct RewrittenForms {
    std::map<int, std::vector<uint8_t>> streams;
    std::recursive_mutex* lock = nullptr;
};

// What one rewrite did, over the content and every form it painted.
struct RedactStats {
    size_t scanned_text_ops = 0;  // Tj, TJ, ' and " operations read
    size_t removed_text_ops = 0;  // those of them that lost at least one glyph
    // Marked content that lost glyphs, as (0 for the page or the form's object number, MCID): the
    // structure elements over it must lose their replacement text as well.
    std::set<std::pair<int, int>> lost_mcids;
    // Named property lists (/Tag /Name BDC) by (owner as above, name): used by a sequence that lost
    // glyphs (written inline without its text), and used by one that kept them all.
    std::set<std::pair<int, std::string>> lost_named_lists;
    std::set<std::pair<int, std::string>> kept_named_lists;
};

// The property list a BDC names (/Tag /Name BDC) in the resources of the content that holds it:
// 0 for the page, else the form's object number. Empty when there is none.
using PropertyListLookup = std::function<std::string(int owner, const std::string& name)>;

struct RedactOptions {
    // A glyph goes when the share of its box inside one zone reaches this; at 0 any overlap does.
    float min_overlap_ratio = 0.0f;
    RedactStats* stats = nullptr;                  // may be null
    const PropertyListLookup* properties = nullptr;  // may be null: named property lists then stay unread
};

// m x n: the matrix that applies m first.
Matrix6 multiply(const Matrix6& m, const Matrix6& n);

// The box a glyph placed by the shared text state is weighed by: the reader's character box, its
// height scaled to one em where the font's ascent and descent exceed that.
RedactRect redaction_glyph_box(const CorExtract::GraphicsState& gs, const CorExtract::ShownGlyph& glyph);

// Splits one shown string glyph by glyph, placed as the page reader places them, and advances the
// text matrix over all of them.
std::vector<TjSegment> split_tj_string(const std::vector<uint8_t>& bytes, CorExtract::GraphicsState& gs,
                                       const std::vector<RedactRect>& zones, float min_overlap_ratio = 0.0f);

// Whether a glyph box (in user space) is to go: with a ratio of 0, the box pulled in by a tenth
// of its size on every side meets a zone (edges included); otherwise the share of the box inside
// one zone reaches the ratio.
bool glyph_in_zones(const RedactRect& box, const std::vector<RedactRect>& zones, float min_overlap_ratio);

// `forms` may be null (no forms), `rewritten` may be null (form results are then dropped).
std::string rewrite_content_stream(const std::vector<uint8_t>& content, const Matrix6& ctm,
                                   const std::vector<RedactRect>& zones, const RedactFontMaps& fonts,
                                   const CorExtract::FormXObjectMap* forms, RewrittenForms* rewritten, int depth,
                                   const RedactOptions& options = {});

}  // namespace corvane
