// Glyph measures of a face, and the measures of substitute files kept for the process.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fonts/face_glyph_measures.h"
#include "fonts/kept_substitute_faces.h"
#include "fonts/packaged_substitute_measures.h"
#include "fonts/freetype_tls.h"
#include "fonts/font_widths.h"
#include "fonts/freetype_widths.h"
#include "fonts/page_font_vertical_metrics.h"
#include "font_maps_fixture.h"

using namespace CorExtract;
using namespace font_maps_test;

namespace {

namespace fs = std::filesystem;

std::string urw_path(const std::string& file) {
    return std::string(CORVANE_SOURCE_DIR) + "/resources/fonts/urw/" + file;
}

void expect_same_measures(const FaceGlyphMeasures& a, const FaceGlyphMeasures& b, const std::string& what) {
    EXPECT_EQ(a.num_glyphs, b.num_glyphs) << what;
    EXPECT_EQ(a.units_per_em, b.units_per_em) << what;
    EXPECT_EQ(a.ascender, b.ascender) << what;
    EXPECT_EQ(a.descender, b.descender) << what;
    EXPECT_EQ(a.state, b.state) << what;
    EXPECT_EQ(a.advances, b.advances) << what;
    EXPECT_EQ(a.tops, b.tops) << what;
    EXPECT_EQ(a.bottoms, b.bottoms) << what;
    EXPECT_EQ(a.extent_ready, b.extent_ready) << what;
    EXPECT_EQ(a.measured, b.measured) << what;
    EXPECT_EQ(a.top, b.top) << what;
    EXPECT_EQ(a.bottom, b.bottom) << what;
}

// A directory with its own resources/fonts/urw/, made the working directory, so that the first
// substitute candidate of a standard font is a file the test writes.
class OwnSubstituteDir : public ::testing::Test {
protected:
    void SetUp() override {
        if (!substitutes_installed()) GTEST_SKIP() << "resources/fonts/urw not installed";
        char tmpl[] = "/tmp/corvane_face_measures_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        fs::create_directories(root_ + "/resources/fonts/urw");
        cwd_ = std::make_unique<ScopedCwd>(root_);
        ASSERT_TRUE(cwd_->ok());
    }
    void TearDown() override {
        cwd_.reset();
        if (!root_.empty()) fs::remove_all(root_);
    }
    // Writes `source` (a file of the installed set) as NimbusSans-Regular.cff, the first file
    // Helvetica tries, and gives the written file a distinct modification time. Unless `packaged`,
    // a byte more at its end (which the font's own offsets never reach) makes it a file the build
    // did not measure, so that it is measured here.
    void install_as_helvetica(const std::string& source, long mtime_sec, bool packaged = false) {
        const std::string dest = root_ + "/resources/fonts/urw/NimbusSans-Regular.cff";
        fs::copy_file(urw_path(source), dest, fs::copy_options::overwrite_existing);
        if (!packaged) std::ofstream(dest, std::ios::binary | std::ios::app).put('\0');
        fs::last_write_time(dest, fs::file_time_type(std::chrono::seconds(mtime_sec)));
    }

    std::string root_;
    std::unique_ptr<ScopedCwd> cwd_;
};

TEST(FaceGlyphMeasures, GlyphByGlyphAndWholeAgree) {
    if (!substitutes_installed()) GTEST_SKIP() << "resources/fonts/urw not installed";
    FT_Library library = get_thread_freetype_library();
    ASSERT_NE(library, nullptr);
    for (const char* file : {"NimbusSans-Regular.cff", "StandardSymbolsPS.cff", "Dingbats.cff"}) {
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Face(library, urw_path(file).c_str(), 0, &face), 0) << file;
        const FaceGlyphMeasures whole = measure_face_glyphs(face);
        EXPECT_TRUE(whole.extent_ready && whole.measured) << file;
        EXPECT_EQ(whole.state.size(), static_cast<size_t>(face->num_glyphs)) << file;
        EXPECT_EQ(std::count(whole.state.begin(), whole.state.end(), kGlyphUnknown), 0) << file;

        // Glyphs loaded one at a time, in any order, then the rest: the same record.
        FaceGlyphMeasures parts = face_glyph_header(face);
        EXPECT_EQ(std::count(parts.state.begin(), parts.state.end(), kGlyphUnknown), face->num_glyphs) << file;
        for (FT_UInt g : {5u, 1u, 40u, 5u}) EXPECT_EQ(measure_glyph(parts, face, g), whole.state[g]) << file;
        EXPECT_EQ(measure_glyph(parts, face, static_cast<FT_UInt>(face->num_glyphs)), kGlyphUnknown) << file;
        EXPECT_FALSE(parts.extent_ready) << file;
        measure_all_glyphs(parts, face);
        expect_same_measures(parts, whole, file);

        // The advance kept for a glyph is the one a plain unscaled load gives.
        FT_UInt g = FT_Get_Char_Index(face, 'A');
        if (g != 0 && FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
            EXPECT_EQ(whole.advances[g], face->glyph->metrics.horiAdvance) << file;
        }
        FT_Done_Face(face);
    }
}

TEST(FaceGlyphMeasures, SubstituteFilesAreKeptOncePerFile) {
    if (!substitutes_installed()) GTEST_SKIP() << "resources/fonts/urw not installed";
    FT_Library library = get_thread_freetype_library();
    FT_Face face = nullptr;
    const std::string path = urw_path("NimbusSans-Regular.cff");
    ASSERT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0);
    auto kept = kept_substitute_face(path, face);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept_substitute_face(path, face), kept);
    EXPECT_EQ(kept->glyphs.num_glyphs, face->num_glyphs);
    // Found by the base name without opening anything, also through the relative candidate path.
    {
        ScopedCwd cwd(CORVANE_SOURCE_DIR);
        EXPECT_EQ(find_kept_substitute_face("Helvetica"), kept);
    }
    EXPECT_EQ(kept_substitute_face("/no/such/file.cff", face), nullptr);
    FT_Done_Face(face);
}

// A file the build packaged comes measured whole, as measuring its face whole finds it; the same
// bytes and one more are measured glyph by glyph.
TEST_F(OwnSubstituteDir, PackagedFilesComeMeasuredAsTheirFaces) {
    ASSERT_FALSE(packaged_substitute_files().empty());
    FT_Library library = get_thread_freetype_library();
    const std::string dest = root_ + "/resources/fonts/urw/NimbusSans-Regular.cff";
    long mtime = 9000000;
    for (const char* file : {"NimbusSans-Regular.cff", "NimbusRoman-BoldItalic.cff", "NimbusMonoPS-Italic.cff",
                             "StandardSymbolsPS.cff", "Dingbats.cff"}) {
        for (bool packaged : {true, false}) {
            install_as_helvetica(file, ++mtime, packaged);
            FT_Face face = nullptr;
            ASSERT_EQ(FT_New_Face(library, dest.c_str(), 0, &face), 0) << file;
            const FaceGlyphMeasures whole = measure_face_glyphs(face);
            auto kept = kept_substitute_face(dest, face);
            ASSERT_NE(kept, nullptr) << file;
            std::lock_guard<std::mutex> lock(kept->mutex);
            if (packaged) {
                expect_same_measures(kept->glyphs, whole, file);
            } else {
                EXPECT_FALSE(kept->glyphs.extent_ready) << file;
                EXPECT_EQ(std::count(kept->glyphs.state.begin(), kept->glyphs.state.end(), kGlyphUnknown),
                          face->num_glyphs)
                    << file;
            }
            FT_Done_Face(face);
        }
    }
}

TEST_F(OwnSubstituteDir, AReplacedFileIsMeasuredAgain) {
    install_as_helvetica("NimbusSans-Regular.cff", 1000000);
    EXPECT_EQ(find_kept_substitute_face("Helvetica"), nullptr);
    CorFontVerticalMetrics sans = font_doc("<< /Subtype /Type1 /BaseFont /Helvetica >>")
                                      ->get_page_font_vertical_metrics_map(0)["F1"];
    auto kept_sans = find_kept_substitute_face("Helvetica");
    ASSERT_NE(kept_sans, nullptr);

    // The same path now holds another font: its own glyphs decide, not what was kept for the old file.
    install_as_helvetica("NimbusRoman-Bold.cff", 2000000);
    EXPECT_EQ(find_kept_substitute_face("Helvetica"), nullptr);
    CorFontVerticalMetrics replaced = font_doc("<< /Subtype /Type1 /BaseFont /Helvetica >>")
                                          ->get_page_font_vertical_metrics_map(0)["F1"];
    auto kept_roman = find_kept_substitute_face("Helvetica");
    ASSERT_NE(kept_roman, nullptr);
    EXPECT_NE(kept_roman, kept_sans);

    FT_Library library = get_thread_freetype_library();
    for (auto [file, metrics] : {std::pair{"NimbusSans-Regular.cff", sans}, std::pair{"NimbusRoman-Bold.cff", replaced}}) {
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Face(library, urw_path(file).c_str(), 0, &face), 0);
        const FaceGlyphMeasures m = measure_face_glyphs(face);
        const float upem = static_cast<float>(m.units_per_em);
        EXPECT_EQ(metrics.ascent, std::max(std::fabs(static_cast<float>(m.ascender) / upem), m.top)) << file;
        EXPECT_EQ(metrics.descent, std::min(static_cast<float>(m.descender) / upem, m.bottom)) << file;
        FT_Done_Face(face);
    }
    EXPECT_NE(sans.ascent, replaced.ascent);

    // Widths follow the replaced file too: 'A' of the bold roman, not of the sans; a listed width
    // stays as listed.
    FontWidthMap w = font_doc("<< /Subtype /Type1 /BaseFont /Helvetica >>")->get_page_font_width_map(0)["F1"]->all();
    EXPECT_NEAR(width_of(w, 'A'), 0.722f, 1e-6);
    w = font_doc("<< /Subtype /Type1 /BaseFont /Helvetica /FirstChar 66 /LastChar 66 /Widths [500] >>")
            ->get_page_font_width_map(0)["F1"]->all();
    EXPECT_FLOAT_EQ(width_of(w, 'B'), 0.5f);
}

// A simple font's widths are measured for the codes asked for, not the 256 it could show.
TEST_F(OwnSubstituteDir, ASimpleFontMeasuresOnlyTheCodesAskedFor) {
    install_as_helvetica("NimbusSans-Regular.cff", 7000000);
    auto doc = font_doc("<< /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    std::shared_ptr<const FontWidths> widths = doc->get_page_font_width_map(0)["F1"];
    ASSERT_NE(widths, nullptr);
    EXPECT_EQ(find_kept_substitute_face("Helvetica"), nullptr);  // nothing measured, nothing opened
    // A font without a program needs nothing more from its document.
    doc.reset();
    float w = 0;
    ASSERT_TRUE(widths->find('A', w));
    EXPECT_NEAR(w, 0.667f, 1e-6);
    ASSERT_TRUE(widths->find(0xA9, w));  // copyright, by its text
    EXPECT_NEAR(w, 0.737f, 1e-6);
    auto kept = find_kept_substitute_face("Helvetica");
    ASSERT_NE(kept, nullptr);
    std::lock_guard<std::mutex> lock(kept->mutex);
    EXPECT_EQ(std::count(kept->glyphs.state.begin(), kept->glyphs.state.end(), kGlyphLoads), 2);
}

// Threads reading pages of one document share its fonts' widths: eight threads asking one
// simple font for its codes in different orders, on a file nothing was kept for, get what one
// thread gets.
TEST_F(OwnSubstituteDir, ThreadsSharingASimpleFontMeasureAsOneThread) {
    const std::string font = "<< /Subtype /Type1 /BaseFont /Helvetica /FirstChar 40 /LastChar 60 >>";
    install_as_helvetica("NimbusSans-Regular.cff", 8000000);
    const FontWidthMap want = font_doc(font)->get_page_font_width_map(0)["F1"]->all();
    ASSERT_GT(want.size(), 150u);
    install_as_helvetica("NimbusSans-Regular.cff", 8000001);
    auto doc = font_doc(font);
    std::shared_ptr<const FontWidths> shared = doc->get_page_font_width_map(0)["F1"];
    std::vector<FontWidthMap> got(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < got.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < 300; ++k) {
                const int code = static_cast<int>((k * 7 + t * 37) % 300);
                float w = 0;
                if (shared->find_own(code, w)) got[t][code] = w;
            }
        });
    }
    for (auto& th : threads) th.join();
    FontWidthMap want_codes;
    for (const auto& [code, w] : want)
        if (code >= 0) want_codes[code] = w;
    for (size_t t = 0; t < got.size(); ++t) EXPECT_EQ(got[t], want_codes) << t;
}

TEST_F(OwnSubstituteDir, WidthsFromKeptLookupsAreThoseOfAnOpenFace) {
    const std::map<int, std::string> to_unicode{{12, tounicode_stream("<41> <03A9>\n<42> <20AC>\n<43> <0041>")}};
    struct Case {
        const char* font;
        std::map<int, std::string> objects;
    };
    const std::vector<Case> cases = {
        {"<< /Subtype /Type1 /BaseFont /Helvetica >>", {}},
        // A /Widths that names nothing is no array: every code is measured.
        {"<< /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 255 /Widths 99 0 R >>", {}},
        {"<< /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [65 /Omega /bullet /uni20AC] >> >>", {}},
        {"<< /Subtype /Type1 /BaseFont /Helvetica /Encoding /MacRomanEncoding /ToUnicode 12 0 R >>", to_unicode},
    };
    auto widths_of = [](const Case& c) { return font_doc(c.font, c.objects)->get_page_font_width_map(0)["F1"]->all(); };
    // Each font first on a file nothing was kept for: its widths come from the open face.
    std::vector<FontWidthMap> from_face;
    for (size_t i = 0; i < cases.size(); ++i) {
        install_as_helvetica("NimbusSans-Regular.cff", 3000000 + static_cast<long>(i));
        from_face.push_back(widths_of(cases[i]));
        EXPECT_GT(from_face.back().size(), 150u) << cases[i].font << " " << from_face.back().size();
    }
    // Then all of them on one file, twice: the second round is answered from what the first kept,
    // whatever font came first.
    install_as_helvetica("NimbusSans-Regular.cff", 4000000);
    for (int round = 0; round < 2; ++round) {
        for (size_t i = cases.size(); i-- > 0;) EXPECT_EQ(widths_of(cases[i]), from_face[i]) << round << cases[i].font;
    }
    auto kept = find_kept_substitute_face("Helvetica");
    ASSERT_NE(kept, nullptr);
    std::lock_guard<std::mutex> lock(kept->mutex);
    EXPECT_TRUE(kept->any_charmap_ready);
    EXPECT_TRUE(kept->by_text.count(0x03A9) && kept->by_text.count(0x20AC));
    // Widths alone load only the glyphs they measure; the extent waits for a font that needs it.
    EXPECT_FALSE(kept->glyphs.extent_ready);
    EXPECT_GT(std::count(kept->glyphs.state.begin(), kept->glyphs.state.end(), kGlyphUnknown), 0);
}

TEST_F(OwnSubstituteDir, ThreadsMeetingANewFileAgreeWithOneThread) {
    const std::vector<std::string> fonts = {
        "<< /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [65 /Omega /bullet] >> >>",
        "<< /Subtype /TrueType /BaseFont /Arial /FontDescriptor << /Ascent 900 /Descent -200 >> >>",
    };
    struct Result {
        FontWidthMap widths;
        float ascent = 0, descent = 0;
    };
    auto read = [](const std::string& font) {
        auto doc = font_doc(font);
        Result r;
        r.widths = doc->get_page_font_width_map(0)["F1"]->all();
        CorFontVerticalMetrics m = doc->get_page_font_vertical_metrics_map(0)["F1"];
        r.ascent = m.ascent;
        r.descent = m.descent;
        return r;
    };
    install_as_helvetica("NimbusSans-Regular.cff", 5000000);
    std::vector<Result> one_thread;
    for (const std::string& f : fonts) one_thread.push_back(read(f));
    // A new file again, met by eight threads at once, each reading the fonts in another order.
    install_as_helvetica("NimbusSans-Regular.cff", 5000001);
    std::vector<std::vector<Result>> per_thread(8, std::vector<Result>(fonts.size()));
    std::vector<std::thread> threads;
    for (size_t t = 0; t < per_thread.size(); ++t) {
        threads.emplace_back([&, t] {
            for (size_t k = 0; k < fonts.size(); ++k) {
                const size_t i = (k + t) % fonts.size();
                per_thread[t][i] = read(fonts[i]);
            }
        });
    }
    for (auto& th : threads) th.join();
    for (size_t t = 0; t < per_thread.size(); ++t) {
        for (size_t i = 0; i < fonts.size(); ++i) {
            EXPECT_EQ(per_thread[t][i].widths, one_thread[i].widths) << t << " " << fonts[i];
            EXPECT_EQ(per_thread[t][i].ascent, one_thread[i].ascent) << t << " " << fonts[i];
            EXPECT_EQ(per_thread[t][i].descent, one_thread[i].descent) << t << " " << fonts[i];
        }
    }
}

}  // namespace
