#include "fonts/face_glyph_measures.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <tuple>

#include FT_OUTLINE_H

#include "fonts/standard_font_files.h"

namespace CorExtract {

namespace {

// FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM. No
// transform is ever set on a face, so success and advance are those of the same load without
// FT_LOAD_IGNORE_TRANSFORM, which the widths use.
constexpr FT_Int32 kMeasureLoadFlags = 0x80B;

// Files are told apart by what stat reports, so a substitute file replaced on disk is measured
// anew; the path is not part of it, so a relative candidate found from another working
// directory is the same file.
using FileKey = std::tuple<dev_t, ino_t, off_t, time_t, long>;

// Only a replaced file adds an entry for a path already seen; past this many the map starts over.
constexpr size_t kMaxKeptFiles = 64;

std::mutex& kept_mutex() {
    static std::mutex m;
    return m;
}

std::map<FileKey, std::shared_ptr<KeptSubstituteFace>>& kept_faces() {
    static auto* kept = new std::map<FileKey, std::shared_ptr<KeptSubstituteFace>>();
    return *kept;
}

bool file_key(const std::string& path, FileKey& key) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    key = FileKey(st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return true;
}

GlyphLoadState load_into(FaceGlyphMeasures& m, FT_Face face, size_t g) {
    if (FT_Load_Glyph(face, static_cast<FT_UInt>(g), kMeasureLoadFlags) != 0) {
        m.state[g] = kGlyphFails;
        return kGlyphFails;
    }
    FT_GlyphSlot slot = face->glyph;
    m.state[g] = kGlyphLoads;
    m.advances[g] = slot->metrics.horiAdvance;
    const float upem = m.units_per_em ? static_cast<float>(m.units_per_em) : 1000.0f;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_contours > 0) {
        FT_BBox box;
        FT_Outline_Get_CBox(&slot->outline, &box);
        m.tops[g] = static_cast<float>(box.yMax) / upem;
        m.bottoms[g] = static_cast<float>(box.yMin) / upem;
    } else {
        m.tops[g] = static_cast<float>(slot->metrics.horiBearingY) / upem;
        m.bottoms[g] = static_cast<float>(slot->metrics.horiBearingY - slot->metrics.height) / upem;
    }
    return kGlyphLoads;
}

}  // namespace

FaceGlyphMeasures face_glyph_header(FT_Face face) {
    FaceGlyphMeasures m;
    m.num_glyphs = face->num_glyphs;
    m.units_per_em = face->units_per_EM;
    m.ascender = face->ascender;
    m.descender = face->descender;
    const size_t count = face->num_glyphs > 0 ? static_cast<size_t>(face->num_glyphs) : 0;
    m.state.assign(count, kGlyphUnknown);
    m.advances.assign(count, 0);
    m.tops.assign(count, 0.0f);
    m.bottoms.assign(count, 0.0f);
    return m;
}

void measure_all_glyphs(FaceGlyphMeasures& m, FT_Face face) {
    m.measured = false;
    for (size_t g = 0; g < m.state.size(); ++g) {
        if (m.state[g] == kGlyphUnknown) load_into(m, face, g);
        if (m.state[g] != kGlyphLoads) continue;
        m.top = m.measured ? std::max(m.top, m.tops[g]) : m.tops[g];
        m.bottom = m.measured ? std::min(m.bottom, m.bottoms[g]) : m.bottoms[g];
        m.measured = true;
    }
    m.extent_ready = true;
}

GlyphLoadState measure_glyph(FaceGlyphMeasures& m, FT_Face face, FT_UInt g) {
    if (g >= m.state.size()) return kGlyphUnknown;
    if (m.state[g] != kGlyphUnknown) return static_cast<GlyphLoadState>(m.state[g]);
    return load_into(m, face, g);
}

FaceGlyphMeasures measure_face_glyphs(FT_Face face) {
    FaceGlyphMeasures m = face_glyph_header(face);
    measure_all_glyphs(m, face);
    return m;
}

std::shared_ptr<KeptSubstituteFace> kept_substitute_face(const std::string& path, FT_Face face) {
    FileKey key;
    if (!face || !file_key(path, key)) return nullptr;
    std::lock_guard<std::mutex> lock(kept_mutex());
    auto& kept = kept_faces();
    auto it = kept.find(key);
    if (it != kept.end()) return it->second;
    if (kept.size() >= kMaxKeptFiles) kept.clear();
    auto entry = std::make_shared<KeptSubstituteFace>();
    entry->glyphs = face_glyph_header(face);
    kept.emplace(key, entry);
    return entry;
}

std::shared_ptr<KeptSubstituteFace> find_kept_substitute_face(const std::string& base_name) {
    // A candidate that stat cannot see is one FreeType cannot open either, so the first that it
    // sees is the one the face would come from, unless FreeType refuses it: such a file never gets
    // an entry, and the caller then opens the candidates itself.
    for (const std::string& path : standard_font_file_candidates(base_name.data(), base_name.size())) {
        FileKey key;
        if (!file_key(path, key)) continue;
        std::lock_guard<std::mutex> lock(kept_mutex());
        auto it = kept_faces().find(key);
        return it == kept_faces().end() ? nullptr : it->second;
    }
    return nullptr;
}

}  // namespace CorExtract
