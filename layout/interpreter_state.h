// The state of one content-stream interpreter run: the graphics state that q/Q save and
// restore, with its text state and current font, and what lives beside it for the run (operand
// stack, q/Q stack, path box, pending ActualText).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/page_geometry.h"
#include "fonts/font_map_types.h"
#include "fonts/font_widths.h"
#include "layout/content_operands.h"
#include "layout/operand_stack.h"

namespace CorExtract {

struct CorColorSpaceDef;
class CodespaceIndex;
class GlyphWidthTable;
class CorTextExtractor;

// PDF row-vector matrix a b c d e f: (x, y) maps to (a x + c y + e, b x + d y + f).
using PdfMatrix = std::array<float, 6>;
constexpr PdfMatrix kIdentityMatrix{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};

// m x n: m applies first.
inline PdfMatrix multiply_matrix(const PdfMatrix& m, const PdfMatrix& n) {
    return {m[0] * n[0] + m[1] * n[2], m[0] * n[1] + m[1] * n[3],
            m[2] * n[0] + m[3] * n[2], m[2] * n[1] + m[3] * n[3],
            m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

inline std::array<float, 2> transform_point(const PdfMatrix& m, float x, float y) {
    return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

// The font of text shown before any Tf: "Unknown", interned when first shown.
constexpr uint32_t kNoFont = 0xFFFFFFFFu;

struct TextState {
    PdfMatrix tm = kIdentityMatrix;   // text matrix
    PdfMatrix tlm = kIdentityMatrix;  // line matrix
    float font_size = 12.0f;
    uint32_t font = kNoFont;          // interned name; kNoFont: no Tf yet
    float char_spacing = 0.0f;        // Tc
    float word_spacing = 0.0f;        // Tw
    float horizontal_scaling = 100.0f;  // Tz, percent
    float leading = 0.0f;             // TL
    float rise = 0.0f;                // Ts
    int wmode = 0;                    // 0 horizontal, 1 vertical
};

// Saved and restored whole by q/Q. The colour spaces are immutable and shared, so that a deep
// q stack does not copy sample tables of tint functions once per level.
struct GraphicsState {
    PdfMatrix ctm = kIdentityMatrix;
    bool clip_active = false;
    Rect clip;
    TextState text;
    // The current font's maps, owned by the maps handed to the run.
    const FontUnicodeMap* unicode_map = nullptr;
    const FontWidths* width_map = nullptr;
    GlyphWidthTable* width_table = nullptr;  // of `width_map`, for the current page's run
    const FontW2Map* w2_map = nullptr;
    const std::vector<CorCodeSpaceRange>* codespaces = nullptr;
    const CodespaceIndex* codespace_index = nullptr;  // of `codespaces`
    int code_bytes = 1;
    float default_width = 0.55f;  // em
    bool italic = false;
    bool bold = false;
    bool serif = true;
    bool monospace = false;
    float ascent = 0.8f;
    float descent = -0.2f;
    int prev_bidi = 0;  // 1 after a right-to-left character
    uint32_t fill_rgb = 0;
    uint32_t stroke_rgb = 0;
    std::shared_ptr<const CorColorSpaceDef> fill_space;    // never null during a run
    std::shared_ptr<const CorColorSpaceDef> stroke_space;  // never null during a run
    int render_mode = 0;  // 0..7
};

// Bounding box of the CTM-mapped points of the current path; only clipping uses it.
struct PathState {
    Rect box;
    bool has_point = false;
    std::array<float, 2> subpath_start{0.0f, 0.0f};
    bool has_segments = false;
    bool clip_pending = false;
};

// The ActualText code points of one open marked-content sequence that no glyph has consumed
// yet. Glyphs consume from the front, string by string; the consumed prefix is dropped lazily so
// that a long ActualText eaten one glyph at a time costs linear, not quadratic, time.
class PendingActualText {
public:
    PendingActualText() = default;
    explicit PendingActualText(std::vector<int> cps) : cps_(std::move(cps)) {}

    bool empty() const { return start_ >= cps_.size(); }
    size_t size() const { return cps_.size() - start_; }
    int operator[](size_t i) const { return cps_[start_ + i]; }

    void drop_front(size_t n) {
        start_ += std::min(n, size());
        if (start_ >= cps_.size()) {
            clear();
        } else if (start_ > cps_.size() / 2) {
            cps_.erase(cps_.begin(), cps_.begin() + static_cast<std::ptrdiff_t>(start_));
            start_ = 0;
        }
    }
    void clear() {
        cps_.clear();
        start_ = 0;
    }
    // The code points left, which the entry gives up.
    std::vector<int> take() {
        std::vector<int> out(cps_.begin() + static_cast<std::ptrdiff_t>(start_), cps_.end());
        clear();
        return out;
    }

private:
    std::vector<int> cps_;
    size_t start_ = 0;
};

// One entry per open marked-content sequence, innermost last; an entry is empty for a sequence
// without ActualText and once its text is consumed or placed.
using ActualTextStack = std::vector<PendingActualText>;

// Bounds that keep hostile streams from driving memory: operators read at most the topmost few
// operands, well-formed pages nest q and marked content a few dozen levels deep.
constexpr size_t kMaxOperandStack = 1024;
constexpr size_t kMaxSaveDepth = 1024;
constexpr size_t kMaxMarkedContentDepth = 1024;

// What q and Q do to the stack of saved states. q saves the state unless kMaxSaveDepth are saved,
// when it is only counted (in `unsaved`); Q restores nothing when it matches such a counted q
// (which it uncounts) or when nothing is saved.
inline bool q_saves(size_t saved, size_t& unsaved) {
    if (saved < kMaxSaveDepth) return true;
    ++unsaved;
    return false;
}
inline bool Q_restores(size_t saved, size_t& unsaved) {
    if (unsaved > 0) {
        --unsaved;
        return false;
    }
    return saved > 0;
}

// Form runs since the current page's run started on this thread.
extern thread_local int nested_run_count;

// Bytes of form content run since the current page's run started on this thread. A form's
// content is run once per painting, so a page that paints a large form many times would
// otherwise place its characters that many times over, bounded only by the run count.
extern thread_local size_t nested_run_bytes;
constexpr size_t kMaxNestedRunBytesPerPage = size_t{64} << 20;

// Everything one run reads and writes. Text showing and marked content work on it directly.
struct InterpreterRun {
    explicit InterpreterRun(CorTextExtractor& sink) : extractor(sink) {}

    CorTextExtractor& extractor;
    GraphicsState gs;
    std::vector<GraphicsState> saved;  // q/Q stack
    size_t unsaved_q = 0;              // q beyond kMaxSaveDepth, matched by Q before the stack
    OperandStack operands;
    bool in_text = false;
    PathState path;
    ActualTextStack actual_text;
    size_t unpushed_marked = 0;  // sequences opened beyond kMaxMarkedContentDepth
};

}  // namespace CorExtract
