// Removes glyphs drawn twice at the same place on a finished page (a fake-bold or shadow copy,
// possibly in another font), across all blocks of the page.
#pragma once

#include "layout/cor_page.h"

namespace CorExtract {

// A character is removed when an earlier kept character with the same code point lies less than
// a tenth of the earlier one's size away in x and in y, and its size is within a factor of ten
// of the earlier one's; an earlier character whose size is not a finite number removes nothing. Spaces, synthetic characters and the
// second and later characters of one glyph are never compared: the latter go when their glyph's
// first character goes, and stay otherwise; once anything is removed, lines left with only spaces go, and so do text blocks left
// without lines. Boxes are not recomputed. Returns true when something was removed. A page whose
// placement found no pair that near (may_hold_duplicate_glyphs false) is left as it is.
bool remove_duplicate_glyphs(CorPage& page);

}  // namespace CorExtract
