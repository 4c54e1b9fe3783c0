// ToUnicode CMap streams -> code -> text maps. The program is tokenized, never run: only usecmap
// and the bfchar, bfrange, cidchar and cidrange blocks are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fonts/font_map_types.h"

namespace CorExtract {

// Ceiling on the work one CMap may cause: each stored entry costs the length of its sequence
// (at least 1). A range or entry that would pass it is skipped; parsing goes on.
constexpr size_t kMaxCMapExpansion = size_t{1} << 20;

// Decoded stream bytes -> code -> code points. Binary-looking input gives an empty map.
FontUnicodeMap parse_tounicode_cmap(const std::vector<uint8_t>& data);

}  // namespace CorExtract
