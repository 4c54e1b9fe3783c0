// Marked content and ActualText: the operators that open and close marked-content sequences keep
// a stack of the ActualText each sequence carries; glyphs shown inside consume it (text_showing.h)
// and what they leave is placed as characters at the text position when the sequence ends.
#pragma once

#include <cmath>
#include <vector>

#include "layout/content_operands.h"
#include "layout/interpreter_state.h"

namespace CorExtract {

// The dictionary operand ActualText is taken from, whatever stands before it: the topmost one
// whose /ActualText has code points, which go into `text`. Null (and `text` empty) when none has.
const ContentToken* actual_text_list(Operands operands, std::vector<int>& text);

// The ActualText code points of that operand; empty when none.
std::vector<int> parse_actual_text(Operands operands);

// The ActualText code points of raw string bytes: UTF-16 with a byte-order mark, else
// WinAnsiEncoding bytes. Line and paragraph separators become line feeds; non-characters vanish.
std::vector<int> decode_actual_text_bytes(const std::vector<uint8_t>& raw);

// The pen matrix ActualText is placed with: [Th·size 0 0 size 0 rise] × Tm × CTM.
PdfMatrix actual_text_pen(const GraphicsState& gs);

// Where ActualText `text` goes when placed from the current text position, without moving the
// text matrix: visit(cp, matrix, advance, spacing) for each code point placed, the advance its
// width in the current font's width map and the spacing what character and word spacing add, in
// em. The reader places these as characters (emit_actual_text); the redactor tests them against
// its zones.
template <class Visit>
void place_actual_text(const GraphicsState& gs, const std::vector<int>& text, Visit&& visit) {
    const TextState& ts = gs.text;
    const PdfMatrix& tm = ts.tm;
    const PdfMatrix& ctm = gs.ctm;
    const float size = ts.font_size;
    const float th = ts.horizontal_scaling / 100.0f;
    PdfMatrix m = actual_text_pen(gs);
    // One text-space unit along the baseline, in user space.
    const float step_x = tm[0] * ctm[0] + tm[1] * ctm[2];
    const float step_y = tm[0] * ctm[1] + tm[1] * ctm[3];
    const bool small = std::fabs(size) <= 0.001f;
    for (int cp : text) {
        if (cp < 1 || cp > 0x10FFFF) continue;
        float w = 0.0f;
        if (gs.width_map && !gs.width_map->find_own(cp, w)) w = 0.0f;
        const float spacing = ts.char_spacing + (cp == 32 ? ts.word_spacing : 0.0f);
        visit(cp, m, w, small ? 0.0f : spacing / size);
        const float tx = th * (w * size + spacing);
        m[4] += tx * step_x;
        m[5] += tx * step_y;
    }
}

// Places `text` as characters at the current text position (place_actual_text), unless that
// position lies outside the clip; `text` is empty afterwards.
void emit_actual_text(InterpreterRun& run, std::vector<int>& text);

// The operators, with the run's operand stack as it stands.
void begin_marked_content_with_properties(InterpreterRun& run);  // BDC
void begin_marked_content(InterpreterRun& run);                  // BMC
void marked_content_point_with_properties(InterpreterRun& run);  // DP
void end_marked_content(InterpreterRun& run);                    // EMC

// End of the stream: closes every open sequence, innermost first.
void close_marked_content(InterpreterRun& run);

}  // namespace CorExtract
