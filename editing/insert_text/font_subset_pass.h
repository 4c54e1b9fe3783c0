// The subset pass of an insertion call: every font slot the resolution pass marked used is
// subset to its code points (glyph ids kept) or, when that fails, taken whole, reopened so that
// the page pass shapes with exactly the embedded glyphs, named, and written as five new objects.
#pragma once

#include <map>
#include <set>
#include <string>

namespace Corvane {

struct SubsetPassResult {
    int next_id = 0;          // first object number not taken
    std::string font_entries;  // "/Name n 0 R " per embedded font, in embedding order
};

// Caller holds insert_mutex. Objects are numbered from `first_id` and added to `new_objects`.
// `taken_names` holds the font resource names (without "/") already on the pages the fonts go
// to; every embedded font gets a name outside it and is added to it.
SubsetPassResult embed_used_fonts(int first_id, std::map<int, std::string>& new_objects,
                                  std::set<std::string>& taken_names);

}  // namespace Corvane
