// Showing one string operand: splitting its bytes into character codes of the current font,
// placing each glyph (width, text-rendering matrix, clip test), mapping codes to Unicode,
// advancing the text matrix and handing the characters to the extractor, with pending
// ActualText taking the place of the glyphs' own code points where they differ.
#pragma once

#include <cstdint>
#include <vector>

#include "layout/cor_glyph.h"
#include "layout/interpreter_state.h"

namespace CorExtract {

struct ShownGlyph {
    int first_cp = 0;  // the first of its code points: the only one placed while ActualText is pending
    float advance = 0.0f;  // em the glyph covers along the writing direction, never negative downwards
    float spacing = 0.0f;  // em that character and word spacing add to the pen's step
    // User space; (e, f) is the glyph origin, and in vertical writing the lower-left corner of
    // the pen's step, so that the glyph reaches `advance` em upwards from it.
    PdfMatrix matrix{};
    bool culled = false;
};

void show_text_string(InterpreterRun& run, const std::vector<uint8_t>& bytes);

// The right-to-left flag of a placed character: 1 for strong right-to-left and Arabic numbers,
// the previous flag through neutrals and marks, 0 otherwise. Updates the previous flag.
int next_bidi_flag(GraphicsState& gs, int cp);

// True when the box of a glyph drawn with `m` (baseline `width` em long along (a, b), or along
// (c, d) in vertical mode) lies entirely outside the active clip.
// Inline for what answers most glyphs: no clip, or the pen inside it (the pen lies on the box's
// side between its ascent and descent corners, so such a glyph is never wholly outside).
bool glyph_box_outside_clip(const GraphicsState& gs, const PdfMatrix& m, float width);
inline bool glyph_outside_clip(const GraphicsState& gs, const PdfMatrix& m, float width) {
    if (!gs.clip_active) return false;
    if (m[4] > gs.clip.x0 && m[4] < gs.clip.x1 && m[5] > gs.clip.y0 && m[5] < gs.clip.y1) return false;
    return glyph_box_outside_clip(gs, m, width);
}

// The extractor's id of the current font.
uint32_t shown_font(InterpreterRun& run);

// The colour a character takes under the current render mode.
uint32_t shown_text_color(const GraphicsState& gs);

// A glyph of code point cp in the current font, size, colour and style, with its right-to-left
// flag (which moves the previous flag on); the caller sets its advance, spacing and matrix.
CorGlyph shown_glyph(InterpreterRun& run, int cp);

}  // namespace CorExtract
