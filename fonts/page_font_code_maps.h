// How shown strings of a font split into codes (bytes per code, codespace ranges of composite
// fonts) and the font matrix.
#pragma once

#include <array>
#include <vector>

#include "fonts/font_map_types.h"

namespace CorExtract {

class CorPdfDocument;

// Codespace ranges of a composite font object: the embedded encoding CMap, Identity-H/V, else
// the ToUnicode CMap. `type0` is false (and nothing is returned) for other fonts.
std::vector<CorCodeSpaceRange> build_font_codespace_ranges(CorPdfDocument& doc, int font_num, bool& type0);

// /FontMatrix of the font, else of its first descendant (Type0), else the identity.
std::array<float, 6> build_font_matrix(CorPdfDocument& doc, int font_num, bool* read_from_file = nullptr);

}  // namespace CorExtract
