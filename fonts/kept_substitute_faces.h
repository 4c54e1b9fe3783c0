// What the process keeps of the substitute font files that stand in for fonts without a program:
// the same dozen files serve the standard fonts of nearly every document, and loading their glyphs
// again for each font object cost more than reading the pages.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "fonts/face_glyph_measures.h"

namespace CorExtract {

// What the process keeps of one substitute file. Everything is guarded by `mutex`.
struct KeptSubstituteFace {
    std::mutex mutex;
    FaceGlyphMeasures glyphs;
    // Glyph lookups that width measuring made in the file's charmaps: the glyph of each code
    // 0..255 in the first charmap that has it (once filled), and the glyph of a character in the
    // charmap selected for Unicode.
    bool any_charmap_ready = false;
    std::array<FT_UInt, 256> any_charmap{};
    std::unordered_map<FT_ULong, FT_UInt> by_text;
};

// What is kept of the substitute file at `path`, which `face` was opened from: the entry of an
// earlier call when the file is still the same (device, inode, size, modification time), else a
// new one holding the face's header. Null when the file cannot be examined.
std::shared_ptr<KeptSubstituteFace> kept_substitute_face(const std::string& path, FT_Face face);

// The entry of the substitute file that opening a face for `base_name` without a program would
// pick, found without opening it: null when the first candidate file that exists has no entry yet
// (then the caller opens it as usual).
std::shared_ptr<KeptSubstituteFace> find_kept_substitute_face(const std::string& base_name);

}  // namespace CorExtract
