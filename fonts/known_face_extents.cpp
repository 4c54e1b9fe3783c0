/*
 * Matches a font file on disk to a constant table of recorded headers and extents, so that no
 * glyph has to be loaded to find its extent. Both apply_known_face_extent and
 * known_substitute_face go through find_known_face, which wants the FreeType release, the file
 * size and the content hash all to agree. The first then fills measures the caller already holds;
 * the second builds a header from the record alone and hands it to kept_substitute_face. A miss at
 * any step gives false or null, and the caller has to measure.
 */
#include "fonts/known_face_extents.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "fonts/fnv1a.h"

namespace CorExtract {

namespace {

// Measured from the files tools/extract_urw_cff.py extracts from fonts-urw-base35; exact values,
// as hexadecimal floats. The test KnownFaceExtents.EveryShippedFileIsRecordedAsMeasuringFindsIt
// prints the line of a file that is missing or differs.
constexpr KnownFaceExtent kKnown[] = {
    {27740, 0xa1a11c4027b5430cULL, 203, 1000, 819, -144, true, 0x1.a353f8p-1, -0x1.26e978p-3},  // Dingbats.cff
    {78988, 0xc67ef7878c21e6d4ULL, 855, 1000, 1007, -393, true, 0x1.01cacp+0, -0x1.926e98p-2},  // NimbusMonoPS-Bold.cff
    {80969, 0x7f76a253f41f50fbULL, 855, 1000, 997, -393, true, 0x1.fe76c8p-1, -0x1.926e98p-2},  // NimbusMonoPS-BoldItalic.cff
    {74090, 0xd00014225c1580afULL, 855, 1000, 933, -317, true, 0x1.ddb22ep-1, -0x1.449ba6p-2},  // NimbusMonoPS-Italic.cff
    {69375, 0x269a0e68fc89cd5fULL, 855, 1000, 933, -317, true, 0x1.ddb22ep-1, -0x1.449ba6p-2},  // NimbusMonoPS-Regular.cff
    {73537, 0x267099042b10cba5ULL, 855, 1000, 1044, -341, true, 0x1.0b4396p+0, -0x1.5d2f1ap-2},  // NimbusRoman-Bold.cff
    {77325, 0x2ddfdf4711bfc775ULL, 855, 1000, 972, -324, true, 0x1.f1a9fcp-1, -0x1.4bc6a8p-2},  // NimbusRoman-BoldItalic.cff
    {78374, 0x4a25ba6dc1b3041cULL, 855, 1000, 951, -270, true, 0x1.e6e978p-1, -0x1.147ae2p-2},  // NimbusRoman-Italic.cff
    {70824, 0xf143d9e064bc31e0ULL, 855, 1000, 1053, -281, true, 0x1.0d9168p+0, -0x1.1fbe76p-2},  // NimbusRoman-Regular.cff
    {56156, 0xeada02c0f96a1ca7ULL, 855, 1000, 1070, -307, true, 0x1.11eb86p+0, -0x1.3a5e36p-2},  // NimbusSans-Bold.cff
    {68152, 0x4e2bc6f81dfd761bULL, 855, 1000, 1073, -309, true, 0x1.12b02p+0, -0x1.3c6a7ep-2},  // NimbusSans-BoldItalic.cff
    {67842, 0x15d907ddc26ecc1fULL, 855, 1000, 1070, -284, true, 0x1.11eb86p+0, -0x1.22d0e6p-2},  // NimbusSans-Italic.cff
    {54928, 0xb97591fbae097b13ULL, 855, 1000, 1075, -299, true, 0x1.133334p+0, -0x1.322d0ep-2},  // NimbusSans-Regular.cff
    {19436, 0xa2897607b9a9d37eULL, 191, 1000, 1010, -294, true, 0x1.028f5cp+0, -0x1.2c0832p-2},  // StandardSymbolsPS.cff
};

}  // namespace

// The count comes from the array itself, and the pointer is to static storage, so the caller frees
// nothing.
const KnownFaceExtent* known_face_extents(size_t& count) {
    count = std::size(kKnown);
    return kKnown;
}

namespace {

const KnownFaceExtent* find_known_face(const std::string& path, FT_Library library) {
    if (!library || path.empty()) return nullptr;
    FT_Int major = 0, minor = 0, patch = 0;
    FT_Library_Version(library, &major, &minor, &patch);
    // The release is compared down to the patch number: 2.12.1 passes, 2.12.0 gives null.
    if (major != kKnownExtentsFreeType[0] || minor != kKnownExtentsFreeType[1] || patch != kKnownExtentsFreeType[2])
        return nullptr;
    // The size rules out most other files before any byte is read.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return nullptr;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    // A matching size is only a hint: a file of 70824 bytes passes here but must still have the
    // hash of that same record.
    bool candidate = false;
    for (const KnownFaceExtent& k : kKnown) candidate = candidate || k.size == size;
    if (!candidate) return nullptr;
    // The size is one of the table's by now, so this takes at most 80969 bytes.
    std::vector<uint8_t> bytes(size);
    std::ifstream in(path, std::ios::binary);
    // The file may have changed since stat: a shorter one fails the read, and a longer one still
    // has a byte to peek at.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)) ||
        in.peek() != std::ifstream::traits_type::eof())
        return nullptr;
    const uint64_t hash = fnv1a_64(bytes.data(), bytes.size());
    for (const KnownFaceExtent& k : kKnown)
        if (k.size == size && k.content_hash == hash) return &k;
    return nullptr;
}

// Top and bottom are left out, being what a match allows to be filled in.
bool same_header(const KnownFaceExtent& k, const FaceGlyphMeasures& m) {
    return k.num_glyphs == m.num_glyphs && k.units_per_em == m.units_per_em && k.ascender == m.ascender &&
           k.descender == m.descender;
}

// Writes the extent fields only, so a ready extent does not mean that single glyphs are measured.
// Top and bottom are fractions of the em: 0.819 and -0.144 for Dingbats.cff, with 1000 units per
// em.
void set_extent(const KnownFaceExtent& k, FaceGlyphMeasures& m) {
    m.measured = k.measured;
    m.top = k.top;
    m.bottom = k.bottom;
    m.extent_ready = true;
}

}  // namespace

// Takes no lock, so measures inside a shared entry need that entry's mutex held by the caller.
bool apply_known_face_extent(FaceGlyphMeasures& m, const std::string& path, FT_Library library) {
    const KnownFaceExtent* k = find_known_face(path, library);
    if (!k || !same_header(*k, m)) return false;
    set_extent(*k, m);
    return true;
}

std::shared_ptr<KeptSubstituteFace> known_substitute_face(const std::string& path, FT_Library library) {
    const KnownFaceExtent* k = find_known_face(path, library);
    if (!k) return nullptr;
    FaceGlyphMeasures header = face_glyph_header(k->num_glyphs, k->units_per_em, k->ascender, k->descender);
    set_extent(*k, header);
    std::shared_ptr<KeptSubstituteFace> kept = kept_substitute_face(path, header);
    // An entry a face made before has the extent from here too, having been read already.
    if (kept) {
        // Threads share the entry, so the flag is tested and the extent written under one hold of
        // its mutex; an extent that is already there stays.
        std::lock_guard<std::mutex> lock(kept->mutex);
        if (!kept->glyphs.extent_ready && same_header(*k, kept->glyphs)) set_extent(*k, kept->glyphs);
    }
    return kept;
}

}  // namespace CorExtract
