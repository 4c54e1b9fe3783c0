// The extent over every glyph of the substitute font files the module ships (see
// standard_font_files.h), as measure_all_glyphs finds it, recorded with the content of each file
// and the FreeType release that measured it. Finding it means loading all of a file's glyphs, some
// nine hundred where a page shows two hundred: for the standard fonts, that was most of the cost of
// the first page that used them in a process. A file or a FreeType that differs is measured.
#pragma once

#include <cstdint>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "fonts/face_glyph_measures.h"

namespace CorExtract {

struct KnownFaceExtent {
    uint64_t size;
    uint64_t content_hash;  // fnv1a_64 of the whole file
    FT_Long num_glyphs;
    bool measured;
    float top;
    float bottom;
};

// The FreeType release the table was measured with.
constexpr FT_Int kKnownExtentsFreeType[3] = {2, 12, 1};

// The table, for the test that checks it against measuring.
const KnownFaceExtent* known_face_extents(size_t& count);

// When the file at `path` is one of the table's and `library` the release that measured it, sets
// the extent of `m` (which holds that file's header) as measure_all_glyphs would and returns true;
// otherwise leaves `m` as it was.
bool apply_known_face_extent(FaceGlyphMeasures& m, const std::string& path, FT_Library library);

}  // namespace CorExtract
