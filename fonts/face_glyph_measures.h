// Every glyph of a FreeType face loaded once, unscaled and unhinted: which glyphs load, their
// advances and the vertical extent of their outlines. For the substitute font files that stand in
// for fonts without a program, the measures are kept for the life of the process: the same dozen
// files serve the standard fonts of nearly every document, and loading all their glyphs again for
// each font object cost more than reading the pages.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace CorExtract {

// Glyph lookups that the width measuring made in a kept substitute file's charmaps, kept with its
// measures so that a later font using the file needs no face at all. Guarded by `mutex`.
struct SubstituteGlyphLookups {
    std::mutex mutex;
    // The glyph of each code 0..255 in the first charmap that has it, once filled.
    bool any_charmap_ready = false;
    std::array<FT_UInt, 256> any_charmap{};
    // The glyph of a character in the charmap selected for Unicode.
    std::unordered_map<FT_ULong, FT_UInt> by_text;
};

struct FaceGlyphMeasures {
    FT_Long num_glyphs = 0;
    FT_UShort units_per_em = 0;
    FT_Short ascender = 0;
    FT_Short descender = 0;
    // Per glyph index below num_glyphs: 1 when FT_Load_Glyph succeeded, and the horizontal
    // advance it gave in font units.
    std::vector<uint8_t> loads;
    std::vector<FT_Pos> advances;
    // Largest top and smallest bottom of the glyphs that load, in em; `measured` when any loaded.
    bool measured = false;
    float top = 0;
    float bottom = 0;
    // Set for the kept measures of a substitute file only.
    std::shared_ptr<SubstituteGlyphLookups> lookups;
};

// Loads glyphs 0 .. num_glyphs - 1 of `face` without scaling, hinting, bitmaps or transform.
FaceGlyphMeasures measure_face_glyphs(FT_Face face);

// The measures of the substitute file at `path`, which `face` was opened from: kept from an
// earlier call when the file is still the same (device, inode, size, modification time), else
// measured from `face` and kept. Null when the file cannot be examined.
std::shared_ptr<const FaceGlyphMeasures> substitute_face_measures(const std::string& path, FT_Face face);

// The kept measures of the substitute file that opening a face for `base_name` without a program
// would pick, without opening it: null when the first candidate file that exists has not been
// measured yet (then the caller opens it as usual).
std::shared_ptr<const FaceGlyphMeasures> kept_substitute_measures(const std::string& base_name);

}  // namespace CorExtract
