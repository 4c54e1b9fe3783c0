// The header and the extent over every glyph of the substitute font files the module ships (see
// standard_font_files.h), as face_glyph_header and measure_all_glyphs find them, recorded with the
// content of each file and the FreeType release that measured it. Finding the extent means loading
// all of a file's glyphs, some nine hundred where a page shows two hundred: for the standard fonts,
// that was most of the cost of the first page that used them in a process. A file or a FreeType
// that differs is opened and measured.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "fonts/face_glyph_measures.h"

namespace CorExtract {

struct KnownFaceExtent {
    uint64_t size;
    uint64_t content_hash;  // fnv1a_64 of the whole file
    FT_Long num_glyphs;
    FT_UShort units_per_em;
    FT_Short ascender;
    FT_Short descender;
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

// What the process keeps of the file at `path` (see kept_substitute_face), made from the table
// without opening the file when there is no entry yet, its extent set: null when the file is not
// one of the table's.
std::shared_ptr<KeptSubstituteFace> known_substitute_face(const std::string& path, FT_Library library);

}  // namespace CorExtract
