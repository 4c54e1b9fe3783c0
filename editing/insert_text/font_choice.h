// Choice of the font slot that draws one piece of inserted text: the font prepared for the task's
// family and style when it has the piece's first character, then requested family with full
// coverage, then any full coverage (requested style first), then the best partial coverage,
// then the family alone, then any font.
#pragma once

#include <cstdint>
#include <vector>

#include "editing/insert_task.h"
#include "editing/insert_text/font_slot.h"
#include "editing/insert_text/shaped_line.h"

namespace Corvane {

// Null when `codepoints` is empty or no font is loaded. Reads the font cache; changes nothing.
FontSlot* resolve_font_for_text(const CorInsertTextTask& task, const std::vector<uint32_t>& codepoints);

// The resolver of the page pass: resolve_font_for_text for `task` (kept by reference).
FontResolver resolve_task_font(const CorInsertTextTask& task);

}  // namespace Corvane
