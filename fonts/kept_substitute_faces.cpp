#include "fonts/kept_substitute_faces.h"

#include <sys/stat.h>

#include <map>
#include <tuple>

#include "fonts/packaged_substitute_measures.h"
#include "fonts/standard_font_files.h"

namespace CorExtract {

namespace {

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

}  // namespace

std::shared_ptr<KeptSubstituteFace> kept_substitute_face(const std::string& path, FT_Face face) {
    FileKey key;
    if (!face || !file_key(path, key)) return nullptr;
    {
        std::lock_guard<std::mutex> lock(kept_mutex());
        auto it = kept_faces().find(key);
        if (it != kept_faces().end()) return it->second;
    }
    // Read outside the lock: a file the build packaged comes measured whole.
    auto entry = std::make_shared<KeptSubstituteFace>();
    entry->glyphs = face_glyph_header(face);
    take_packaged_measures(path, entry->glyphs);
    std::lock_guard<std::mutex> lock(kept_mutex());
    auto& kept = kept_faces();
    auto it = kept.find(key);
    if (it != kept.end()) return it->second;  // another thread kept it meanwhile
    if (kept.size() >= kMaxKeptFiles) kept.clear();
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
