// The font a task asks for by family and style, chosen among the installed fonts (the fonts
// folder first) as the system's font matching chooses, and loaded into the font cache before the
// resolution pass takes slot addresses.
#pragma once

#include <string>
#include <vector>

#include "editing/insert_task.h"
#include "editing/insert_text/font_slot.h"

namespace Corvane {

// Caller holds insert_mutex, the cache prepared. Chooses and loads the font of every (family,
// bold, italic) the tasks ask for that the cache has not chosen yet. Returns, once per requested
// family that is not installed, a note naming the font used instead.
std::vector<std::string> prepare_requested_fonts(const InsertTextTaskMap& tasks);

// The slot prepared for the task's family and style; null when none was prepared or loadable.
// Reads the cache only.
FontSlot* requested_font(const CorInsertTextTask& task);

}  // namespace Corvane
