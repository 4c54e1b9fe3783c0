/*
 * Measures glyphs through FreeType and keeps the results per glyph index. A header call sizes the
 * arrays with each glyph unknown; glyphs are then loaded one by one on demand or all together, and
 * each load is recorded once. The overall extent is computed only after a full pass, because it
 * needs the state of each glyph.
 */
#include "fonts/face_glyph_measures.h"

#include <algorithm>

#include FT_OUTLINE_H

namespace CorExtract {

namespace {

// FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM. No
// transform is ever set on a face, so success and advance are those of the same load without
// FT_LOAD_IGNORE_TRANSFORM, which the widths use.
constexpr FT_Int32 kMeasureLoadFlags = 0x80B;

GlyphLoadState load_into(FaceGlyphMeasures& m, FT_Face face, size_t g) {
    const GlyphUnits units = load_glyph_units(face, static_cast<FT_UInt>(g));
    record_glyph(m, g, units);
    return units.state;
}

}  // namespace

GlyphUnits load_glyph_units(FT_Face face, FT_UInt g) {
    GlyphUnits u;
    if (FT_Load_Glyph(face, g, kMeasureLoadFlags) != 0) return u;
    // The slot belongs to the face and is overwritten by its next load, so all values are copied
    // out here.
    const FT_GlyphSlot slot = face->glyph;
    u.state = kGlyphLoads;
    u.advance = slot->metrics.horiAdvance;
    // The control box covers curve control points too, so it can be larger than the drawn shape.
    // Glyphs without contours, such as a space, use the metrics box, where a bearing of 700 and a
    // height of 710 give a bottom of -10.
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_contours > 0) {
        FT_BBox box;
        FT_Outline_Get_CBox(&slot->outline, &box);
        u.top = box.yMax;
        u.bottom = box.yMin;
        u.left = box.xMin;
        u.right = box.xMax;
    } else {
        u.top = slot->metrics.horiBearingY;
        u.bottom = slot->metrics.horiBearingY - slot->metrics.height;
        u.left = slot->metrics.horiBearingX;
        u.right = slot->metrics.horiBearingX + slot->metrics.width;
    }
    return u;
}

void record_glyph(FaceGlyphMeasures& m, size_t g, const GlyphUnits& u) {
    m.state[g] = u.state;
    if (u.state != kGlyphLoads) return;
    m.advances[g] = u.advance;
    // Tops and bottoms become em values, 1024 of 2048 units being 0.5, while advances stay in font
    // units. The fallback avoids a division by zero.
    const float upem = m.units_per_em ? static_cast<float>(m.units_per_em) : 1000.0f;
    m.tops[g] = static_cast<float>(u.top) / upem;
    m.bottoms[g] = static_cast<float>(u.bottom) / upem;
}

void finish_extent(FaceGlyphMeasures& m) {
    m.measured = false;
    for (size_t g = 0; g < m.state.size(); ++g) {
        if (m.state[g] != kGlyphLoads) continue;
        // The first loaded glyph replaces the initial 0 instead of competing with it, so a face
        // whose tops are all negative gets a negative top. If none loads, measured stays false.
        m.top = m.measured ? std::max(m.top, m.tops[g]) : m.tops[g];
        m.bottom = m.measured ? std::min(m.bottom, m.bottoms[g]) : m.bottoms[g];
        m.measured = true;
    }
    m.extent_ready = true;
}

FaceGlyphMeasures face_glyph_header(FT_Face face) {
    FaceGlyphMeasures m;
    m.num_glyphs = face->num_glyphs;
    m.units_per_em = face->units_per_EM;
    m.ascender = face->ascender;
    m.descender = face->descender;
    // A count of zero or less gives empty arrays, so every later index check fails.
    const size_t count = face->num_glyphs > 0 ? static_cast<size_t>(face->num_glyphs) : 0;
    m.state.assign(count, kGlyphUnknown);
    m.advances.assign(count, 0);
    m.tops.assign(count, 0.0f);
    m.bottoms.assign(count, 0.0f);
    return m;
}

void measure_all_glyphs(FaceGlyphMeasures& m, FT_Face face) {
    for (size_t g = 0; g < m.state.size(); ++g)
        if (m.state[g] == kGlyphUnknown) load_into(m, face, g);
    finish_extent(m);
}

GlyphLoadState measure_glyph(FaceGlyphMeasures& m, FT_Face face, FT_UInt g) {
    // An index out of range reports unknown without asking FreeType. A failed glyph is remembered
    // as well and is not loaded again.
    if (g >= m.state.size()) return kGlyphUnknown;
    if (m.state[g] != kGlyphUnknown) return static_cast<GlyphLoadState>(m.state[g]);
    return load_into(m, face, g);
}

FaceGlyphMeasures measure_face_glyphs(FT_Face face) {
    FaceGlyphMeasures m = face_glyph_header(face);
    measure_all_glyphs(m, face);
    return m;
}

}  // namespace CorExtract
