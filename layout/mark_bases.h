// Which base glyph a combining mark of a line belongs to. Placement puts a mark after the glyph
// drawn before it; a file that draws a right-to-left word in visual order draws each mark before
// its base, so that the glyph drawn before it is the next letter. The base is the glyph the mark
// is drawn over.
#pragma once

#include "layout/cor_page.h"

namespace CorExtract {

// A character of no width attached by placement to the glyph before it: a further code point of
// that glyph, or a mark on it.
bool is_attached(const CorChar& ch);

// Moves every mark of `line` (chars in drawing order) that is drawn over the glyph drawn after
// it, rather than over the one before it, to follow that glyph, attached to its end. A mark's
// place is its origin, moved a quarter em along the line to the side its ink lies on (after the
// origin for the right-to-left scripts, before it for the others); the base is the glyph whose
// extent along the line holds that place, the nearer in drawing order when both do, and the
// glyph before it when neither does.
void attach_marks_to_bases(CorLine& line);

}  // namespace CorExtract
