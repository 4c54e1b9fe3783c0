// Glyphs of a FreeType face loaded unscaled and unhinted: which glyphs load, their advances and
// the vertical extent of their outlines.
#pragma once

#include <cstdint>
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

// What loading one glyph gives, in font units: whether it loads, its advance, and the top,
// bottom, left and right of its outline (or of its metrics box).
struct GlyphUnits {
    GlyphLoadState state = kGlyphFails;
    FT_Pos advance = 0;
    FT_Pos top = 0;
    FT_Pos bottom = 0;
    FT_Pos left = 0;
    FT_Pos right = 0;
};
GlyphUnits load_glyph_units(FT_Face face, FT_UInt g);

// Records glyph `g` (below num_glyphs) of `m` as `units` say.
void record_glyph(FaceGlyphMeasures& m, size_t g, const GlyphUnits& units);

// Sets the extent from the glyphs that load; every glyph must be known.
void finish_extent(FaceGlyphMeasures& m);

// The face's header values, every glyph unknown.
FaceGlyphMeasures face_glyph_header(FT_Face face);

// Loads every glyph of `face` not known yet into `m` (which holds that face's header) and sets the
// extent.
void measure_all_glyphs(FaceGlyphMeasures& m, FT_Face face);

// Loads glyph `g` (below num_glyphs) into `m` when it is unknown; returns its state.
GlyphLoadState measure_glyph(FaceGlyphMeasures& m, FT_Face face, FT_UInt g);

// A face measured whole.
FaceGlyphMeasures measure_face_glyphs(FT_Face face);

}  // namespace CorExtract
