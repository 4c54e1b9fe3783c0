// Glyphs of a FreeType face loaded unscaled and unhinted: which glyphs load, their advances and
// the vertical extent of their outlines. For the substitute font files that stand in for fonts
// without a program, what was learnt is kept for the life of the process: the same dozen files
// serve the standard fonts of nearly every document, and loading their glyphs again for each font
// object cost more than reading the pages.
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

enum GlyphLoadState : uint8_t { kGlyphUnknown = 0, kGlyphLoads = 1, kGlyphFails = 2 };

struct FaceGlyphMeasures {
    FT_Long num_glyphs = 0;
    FT_UShort units_per_em = 0;
    FT_Short ascender = 0;
    FT_Short descender = 0;
    // Per glyph index below num_glyphs: whether FT_Load_Glyph succeeds, and the horizontal advance
    // it gives in font units.
    std::vector<uint8_t> state;
    std::vector<FT_Pos> advances;
    // Per glyph that loads: the top and bottom of its outline (or of its metrics box), in em.
    std::vector<float> tops;
    std::vector<float> bottoms;
    // Set once every glyph was loaded: the largest top and smallest bottom of the glyphs that
    // load, in em, with `measured` when any did.
    bool extent_ready = false;
    bool measured = false;
    float top = 0;
    float bottom = 0;
};

// The face's header values, every glyph unknown.
FaceGlyphMeasures face_glyph_header(FT_Face face);

// Loads every glyph of `face` not known yet into `m` (which holds that face's header) and sets the
// extent.
void measure_all_glyphs(FaceGlyphMeasures& m, FT_Face face);

// Loads glyph `g` (below num_glyphs) into `m` when it is unknown; returns its state.
GlyphLoadState measure_glyph(FaceGlyphMeasures& m, FT_Face face, FT_UInt g);

// A face measured whole.
FaceGlyphMeasures measure_face_glyphs(FT_Face face);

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
