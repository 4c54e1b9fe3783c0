// The recorded extents of the shipped substitute files against measuring them glyph by glyph.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "fonts/face_glyph_measures.h"
#include "fonts/fnv1a.h"
#include "fonts/freetype_tls.h"
#include "fonts/known_face_extents.h"
#include "font_maps_fixture.h"

using namespace CorExtract;
using namespace font_maps_test;

namespace {

namespace fs = std::filesystem;

// All three version numbers must match, because the tests compare recorded extents for exact
// equality and another release may compute them differently.
bool measured_with_this_freetype(FT_Library library) {
    FT_Int major = 0, minor = 0, patch = 0;
    FT_Library_Version(library, &major, &minor, &patch);
    return major == kKnownExtentsFreeType[0] && minor == kKnownExtentsFreeType[1] && patch == kKnownExtentsFreeType[2];
}

// A file that cannot be opened gives an empty vector, just like an empty file, so a caller that
// needs content has to check for it.
std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The table's line for a measured file, for regenerating it.
std::string table_line(const std::string& path, const FaceGlyphMeasures& m) {
    const std::vector<uint8_t> bytes = file_bytes(path);
    char line[256];
    // %a writes the extents in hexadecimal floating point, so a pasted line gives back the very
    // same value, where rounded decimals could miss the exact comparison: 0.5 prints as 0x1p-1.
    // Widening float to double loses nothing.
    std::snprintf(line, sizeof line, "    {%zu, 0x%016llxULL, %ld, %u, %d, %d, %s, %a, %a},  // %s", bytes.size(),
                  static_cast<unsigned long long>(fnv1a_64(bytes.data(), bytes.size())), static_cast<long>(m.num_glyphs),
                  static_cast<unsigned>(m.units_per_em), static_cast<int>(m.ascender), static_cast<int>(m.descender),
                  m.measured ? "true" : "false", static_cast<double>(m.top), static_cast<double>(m.bottom),
                  fs::path(path).filename().c_str());
    return line;
}

// Compares three views of each file: a full measurement as the reference, a bare header completed
// from the table, and the record made from the path alone. The files are read from the directory,
// so a newly added .cff without a table line fails here.
TEST(KnownFaceExtents, EveryShippedFileIsRecordedAsMeasuringFindsIt) {
    if (!substitutes_installed()) GTEST_SKIP() << "resources/fonts/urw not installed";
    FT_Library library = get_thread_freetype_library();
    ASSERT_NE(library, nullptr);
    if (!measured_with_this_freetype(library)) GTEST_SKIP() << "another FreeType release: every file is measured";
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(std::string(CORVANE_SOURCE_DIR) + "/resources/fonts/urw"))
        if (e.path().extension() == ".cff") files.push_back(e.path().string());
    // Without a lower bound, an almost empty directory would let the loop pass having checked next
    // to nothing.
    ASSERT_GE(files.size(), 14u);
    // Directory iteration has no specified order; sorting keeps the failure output the same from
    // run to run.
    std::sort(files.begin(), files.end());
    size_t count = 0;
    known_face_extents(count);
    // Together with the lookup of every file below, equal counts also reveal table lines left
    // behind by a removed or replaced file.
    EXPECT_EQ(count, files.size());
    for (const std::string& path : files) {
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0) << path;
        const FaceGlyphMeasures whole = measure_face_glyphs(face);
        // Starts without an extent, so the one checked below can only come from the table.
        FaceGlyphMeasures known = face_glyph_header(face);
        // On failure the message holds the finished line for the table, built from the full
        // measurement.
        EXPECT_TRUE(apply_known_face_extent(known, path, library)) << "not recorded; the table's line:\n"
                                                                  << table_line(path, whole);
        EXPECT_TRUE(known.extent_ready) << path;
        EXPECT_EQ(known.measured, whole.measured) << path;
        EXPECT_EQ(known.top, whole.top) << table_line(path, whole);
        EXPECT_EQ(known.bottom, whole.bottom) << table_line(path, whole);
        // Nothing but the extent: the glyphs stay to be loaded when asked for.
        EXPECT_EQ(std::count(known.state.begin(), known.state.end(), kGlyphUnknown), face->num_glyphs) << path;

        // Kept without opening the file: the header the face has, and the extent.
        auto kept = known_substitute_face(path, library);
        // A non-fatal check, so that a missing record still lets the face be released and the
        // other files be tested; the null test below is needed for that reason.
        EXPECT_NE(kept, nullptr) << path;
        if (kept) {
            // The lock is held only for this block and is released before kept_substitute_face is
            // called for the same file.
            std::lock_guard<std::mutex> lock(kept->mutex);
            EXPECT_EQ(kept->glyphs.num_glyphs, whole.num_glyphs) << table_line(path, whole);
            EXPECT_EQ(kept->glyphs.units_per_em, whole.units_per_em) << table_line(path, whole);
            EXPECT_EQ(kept->glyphs.ascender, whole.ascender) << table_line(path, whole);
            EXPECT_EQ(kept->glyphs.descender, whole.descender) << table_line(path, whole);
            EXPECT_EQ(kept->glyphs.state.size(), static_cast<size_t>(whole.num_glyphs)) << path;
            EXPECT_TRUE(kept->glyphs.extent_ready) << path;
            EXPECT_EQ(kept->glyphs.top, whole.top) << path;
            EXPECT_EQ(kept->glyphs.bottom, whole.bottom) << path;
        }
        // Pointer equality: looking the file up with an open face must hand out the record already
        // made from the table, not a second one.
        if (kept) EXPECT_EQ(kept_substitute_face(path, face), kept) << path;
        FT_Done_Face(face);
    }
}

// Near misses of a recorded file must be refused by both lookups, leaving the caller's header
// without an extent. Refusal is right under any FreeType release, so there is no version check
// here.
TEST(KnownFaceExtents, AnyOtherFileIsLeftToMeasuring) {
    if (!substitutes_installed()) GTEST_SKIP() << "resources/fonts/urw not installed";
    FT_Library library = get_thread_freetype_library();
    ASSERT_NE(library, nullptr);
    const std::string source = std::string(CORVANE_SOURCE_DIR) + "/resources/fonts/urw/NimbusSans-Regular.cff";
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library, source.c_str(), 0, &face), 0);
    // The header is a value of its own and stays usable after the face is closed; the cases below
    // start from copies of it.
    const FaceGlyphMeasures header = face_glyph_header(face);
    FT_Done_Face(face);

    char tmpl[] = "/tmp/corvane_known_extents_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    std::vector<uint8_t> bytes = file_bytes(source);
    // The byte flip below indexes the middle of the content and needs at least one byte.
    ASSERT_FALSE(bytes.empty());
    struct Case {
        const char* what;
        std::vector<uint8_t> content;
    };
    std::vector<uint8_t> changed = bytes;
    // Flipping one bit leaves the size equal, so only a check of the content can tell this file
    // from the recorded one.
    changed[changed.size() / 2] ^= 0x01;  // same size, other content
    std::vector<uint8_t> longer = bytes;
    longer.push_back(0);
    const std::vector<Case> cases = {{"one byte changed", changed}, {"one byte longer", longer}, {"empty", {}}};
    for (const Case& c : cases) {
        const std::string path = dir + "/font.cff";
        // The stream is a temporary, closed and flushed at the end of this statement, so the
        // lookups below read the complete file. Truncation matters because all cases reuse one
        // path: the empty case must not keep the bytes of the one before.
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(c.content.data()), static_cast<std::streamsize>(c.content.size()));
        // A fresh copy for each case, so that an extent wrongly applied in one cannot show up in
        // the next.
        FaceGlyphMeasures m = header;
        EXPECT_FALSE(apply_known_face_extent(m, path, library)) << c.what;
        EXPECT_FALSE(m.extent_ready) << c.what;
        EXPECT_EQ(known_substitute_face(path, library), nullptr) << c.what;
    }
    // A path that does not exist is an ordinary refusal, too: false from one lookup, null from the
    // other.
    FaceGlyphMeasures m = header;
    EXPECT_FALSE(apply_known_face_extent(m, dir + "/missing.cff", library));
    EXPECT_EQ(known_substitute_face(dir + "/missing.cff", library), nullptr);
    // A header of another face (another glyph count) does not take the file's extent either.
    m = header;
    // Here the file is the shipped one and only the header differs, by one glyph, so the refusal
    // has to come from comparing the two.
    m.num_glyphs += 1;
    EXPECT_FALSE(apply_known_face_extent(m, source, library));
    fs::remove_all(dir);
}

}  // namespace
