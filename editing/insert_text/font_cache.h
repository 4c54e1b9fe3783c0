// The process-wide font cache of text insertion: every font of the fonts directory in a
// [bold][italic] grid of slots, a parallel grid of coverage copies that font choice reads, the
// directory the cache was built for and the FreeType library every cached face belongs to.
// All of it is touched only by an insertion call holding `insert_mutex`.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "editing/insert_text/font_slot.h"

namespace Corvane {

// [bold][italic]; cell order [0][0], [0][1], [1][0], [1][1]; slots in load order within a cell.
using FontSlotGrid = std::array<std::array<std::vector<FontSlot>, 2>, 2>;
using CoverageGrid = std::array<std::array<std::vector<CoverageTable>, 2>, 2>;

// Never destroyed: HarfBuzz's exit handlers free the FreeType function tables that the cached
// fonts point to, so destroying the slots from a static destructor would use freed memory.
extern FontSlotGrid& font_slot_grid;
extern CoverageGrid coverage_grid;
extern std::string cached_fonts_dir;
extern FT_Library insert_ft_library;

// The folder the grid's fonts came from (fonts_dir or a fallback folder); empty when they came
// from the system font folders.
extern std::string grid_fonts_dir;

// Fonts chosen for a requested family and style that are not in the grid (a system font standing
// in for a family fonts_dir does not have). A deque: slots keep their address as it grows. Never
// destroyed, like the grid.
extern std::deque<FontSlot>& extra_font_slots;

// The font chosen per requested (family, bold, italic): a slot of the grid or of
// extra_font_slots (null when none could be loaded), and when the family is not installed, the
// note that says which font stands in for it. Cleared with the cache.
using FontRequestKey = std::tuple<std::string, bool, bool>;
struct RequestedFont {
    FontSlot* slot = nullptr;
    std::string substitution_note;
};
extern std::map<FontRequestKey, RequestedFont> requested_font_slots;

// Loads the font file at `path` as a slot (face 0). False when it cannot be read or parsed.
// hold_bytes: the face reads from the file read into the slot; otherwise FreeType maps the file.
bool load_font_slot(const std::string& path, FT_Library library, bool hold_bytes, FontSlot& slot);

// Loads every .ttf/.otf regular file of `dir` (no sub-directories) into the grid. A missing
// directory does nothing; unreadable or unparsable files are skipped silently. Errors while
// listing an existing directory propagate as std::filesystem::filesystem_error.
void scan_font_directory(const std::string& dir, FT_Library library);

// First slot of cell [bold][italic] whose family matches `key`; null for an empty key.
FontSlot* find_font_by_family(int bold, int italic, const std::string& key);

// Loads every .ttf/.otf regular file under `dir`, sub-directories included, in path order, each
// face mapping its file rather than holding it (FontSlot::bytes stays empty). A missing directory
// does nothing; unreadable entries are skipped.
void scan_font_tree(const std::string& dir, FT_Library library);

// The folders where the system and the user install fonts: $XDG_DATA_HOME/fonts (else
// ~/.local/share/fonts), ~/.fonts, /usr/local/share/fonts, /usr/share/fonts.
std::vector<std::string> system_font_directories();
// Replaces that list (null restores it) and invalidates the cache; for tests.
void set_system_font_directories(const std::vector<std::string>* dirs);
// The replacement list, or null when the system's own folders are searched.
const std::vector<std::string>* system_font_directories_override();

// Makes the cache valid for `fonts_dir` (caller holds insert_mutex): when it already is, resets
// the per-call state of every slot; otherwise discards all slots and scans fonts_dir; when that
// finds nothing, the fallback directories ./fonts and ./corvane/fonts (relative to the working
// directory, the first with a font wins); when those find nothing either, every system font
// folder, recursively. Then copies the coverage tables into coverage_grid. Returns false when no
// font is loaded (or FreeType cannot start); the cache then stays invalid.
bool prepare_font_cache(const std::string& fonts_dir);

// reset_call_state() on every slot of the grid and of extra_font_slots.
void reset_font_call_state();

// True when no cell holds a slot.
bool font_grid_empty();

// Destroys every slot (extra ones included) and coverage copy and invalidates the cache.
void clear_font_cache();

}  // namespace Corvane
