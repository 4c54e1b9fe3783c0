#include "fonts/face_glyph_measures.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>

#include FT_OUTLINE_H

#include "fonts/standard_font_files.h"

namespace CorExtract {

namespace {

// FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM. No
// transform is ever set on a face, so the advances are those of the same load without
// FT_LOAD_IGNORE_TRANSFORM.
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

std::map<FileKey, std::shared_ptr<const FaceGlyphMeasures>>& kept_measures() {
    static auto* kept = new std::map<FileKey, std::shared_ptr<const FaceGlyphMeasures>>();
    return *kept;
}

bool file_key(const std::string& path, FileKey& key) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    key = FileKey(st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return true;
}

std::shared_ptr<const FaceGlyphMeasures> find_kept(const FileKey& key) {
    std::lock_guard<std::mutex> lock(kept_mutex());
    auto it = kept_measures().find(key);
    return it == kept_measures().end() ? nullptr : it->second;
}

}  // namespace

FaceGlyphMeasures measure_face_glyphs(FT_Face face) {
    FaceGlyphMeasures m;
    m.num_glyphs = face->num_glyphs;
    m.units_per_em = face->units_per_EM;
    m.ascender = face->ascender;
    m.descender = face->descender;
    const float upem = face->units_per_EM ? static_cast<float>(face->units_per_EM) : 1000.0f;
    const size_t count = face->num_glyphs > 0 ? static_cast<size_t>(face->num_glyphs) : 0;
    m.loads.assign(count, 0);
    m.advances.assign(count, 0);
    for (size_t g = 0; g < count; ++g) {
        if (FT_Load_Glyph(face, static_cast<FT_UInt>(g), kMeasureLoadFlags) != 0) continue;
        FT_GlyphSlot slot = face->glyph;
        m.loads[g] = 1;
        m.advances[g] = slot->metrics.horiAdvance;
        float t, b;
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_contours > 0) {
            FT_BBox box;
            FT_Outline_Get_CBox(&slot->outline, &box);
            t = static_cast<float>(box.yMax) / upem;
            b = static_cast<float>(box.yMin) / upem;
        } else {
            t = static_cast<float>(slot->metrics.horiBearingY) / upem;
            b = static_cast<float>(slot->metrics.horiBearingY - slot->metrics.height) / upem;
        }
        m.top = m.measured ? std::max(m.top, t) : t;
        m.bottom = m.measured ? std::min(m.bottom, b) : b;
        m.measured = true;
    }
    return m;
}

std::shared_ptr<const FaceGlyphMeasures> substitute_face_measures(const std::string& path, FT_Face face) {
    FileKey key;
    if (!face || !file_key(path, key)) return nullptr;
    if (auto kept = find_kept(key)) return kept;
    // Measured outside the lock: two threads meeting a new file at once both measure it, and the
    // results are the same.
    auto fresh = std::make_shared<FaceGlyphMeasures>(measure_face_glyphs(face));
    fresh->lookups = std::make_shared<SubstituteGlyphLookups>();
    std::shared_ptr<const FaceGlyphMeasures> measures = std::move(fresh);
    std::lock_guard<std::mutex> lock(kept_mutex());
    auto& kept = kept_measures();
    if (kept.size() >= kMaxKeptFiles && !kept.count(key)) kept.clear();
    return kept.emplace(key, std::move(measures)).first->second;
}

std::shared_ptr<const FaceGlyphMeasures> kept_substitute_measures(const std::string& base_name) {
    // A candidate that stat cannot see is one FreeType cannot open either, so the first that it
    // sees is the one the face would come from, unless FreeType refuses it: such a file is never
    // kept, and the caller then opens the candidates itself.
    for (const std::string& path : standard_font_file_candidates(base_name.data(), base_name.size())) {
        FileKey key;
        if (file_key(path, key)) return find_kept(key);
    }
    return nullptr;
}

}  // namespace CorExtract
