// Codespace ranges of a CMap stream: how many bytes each character code of a composite font takes.
#pragma once

#include <cstdint>
#include <vector>

#include "fonts/font_map_types.h"

namespace CorExtract {

// Ranges sorted longer codes first, then by low and high (unsigned). At most kMaxCMapExpansion
// ranges are kept.
std::vector<CorCodeSpaceRange> parse_cmap_codespace_ranges(const std::vector<uint8_t>& data);

}  // namespace CorExtract
