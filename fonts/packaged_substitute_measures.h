// The glyph measures of each substitute font file the build packages, taken at build time
// (tools/gen_substitute_measures.cpp) with the loads measure_all_glyphs makes: loading every glyph
// of the files a document's standard fonts use cost a process more than reading the pages of a
// short document. A file on disk counts as a measured one only when it holds the very same bytes;
// any other file is measured as before.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "fonts/face_glyph_measures.h"

namespace CorExtract {

struct PackagedGlyph {
    uint8_t state;  // GlyphLoadState, never kGlyphUnknown
    int32_t advance, top, bottom;  // GlyphUnits
};

struct PackagedSubstituteFile {
    uint64_t file_size;
    uint64_t file_fnv1a;  // fnv1a_64 of the file's bytes
    FT_Long num_glyphs;
    FT_UShort units_per_em;
    FT_Short ascender;
    FT_Short descender;
    const PackagedGlyph* glyphs;  // num_glyphs of them
};

// The build's table (the generated source defines it).
std::span<const PackagedSubstituteFile> packaged_substitute_files();

// Fills `m`, the header of a face opened from the file at `path`, as measure_all_glyphs would
// when the build measured that very file; false, leaving `m` alone, for any other file.
bool take_packaged_measures(const std::string& path, FaceGlyphMeasures& m);

}  // namespace CorExtract
