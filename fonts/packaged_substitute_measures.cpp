/*
 * Fills a face's measures from the build's table when the file's size and hash match a record,
 * with every check made before the first write, so that a false return leaves the caller's
 * measures unchanged.
 */
#include "fonts/packaged_substitute_measures.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "fonts/fnv1a.h"

namespace CorExtract {

bool take_packaged_measures(const std::string& path, FaceGlyphMeasures& m) {
    const std::span<const PackagedSubstituteFile> files = packaged_substitute_files();
    // Without a table there is nothing to match, so the file is not read.
    if (files.empty()) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
    const uint64_t hash = fnv1a_64(bytes.data(), bytes.size());
    for (const PackagedSubstituteFile& f : files) {
        if (f.file_size != bytes.size() || f.file_fnv1a != hash) continue;
        // The same bytes give the same face; a header that disagrees means that another FreeType
        // reads them otherwise, and then only measuring is sure.
        if (f.num_glyphs != m.num_glyphs || f.units_per_em != m.units_per_em || f.ascender != m.ascender ||
            f.descender != m.descender || m.state.size() != static_cast<size_t>(f.num_glyphs))
            return false;
        // The size check above keeps g within both m.state and the record's glyphs.
        for (size_t g = 0; g < m.state.size(); ++g) {
            const PackagedGlyph& p = f.glyphs[g];
            record_glyph(m, g, GlyphUnits{static_cast<GlyphLoadState>(p.state), p.advance, p.top, p.bottom});
        }
        // Comes after the last glyph is recorded, since the extent spans them all.
        finish_extent(m);
        return true;
    }
    return false;
}

}  // namespace CorExtract
