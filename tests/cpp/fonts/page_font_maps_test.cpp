// The font maps of a page taken in one walk are those of the page getters, map for map.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fonts/page_font_maps.h"
#include "font_maps_snapshot.h"
#include "tests/cpp/fonts/font_test_pdf.h"

namespace CorExtract {
namespace {

using corvane_font_test::open_pdf;

// Each case opens a fresh document and calls page_font_maps before any getter. The result is
// copied field by field into the snapshot type of font_maps_test, so that one == compares all the
// maps with those built through the getters.
TEST(PageFontMaps, AreThoseOfThePageGetters) {
    const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
    const std::string pages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    const struct {
        const char* what;
        std::map<int, std::string> objects;
        size_t fonts;  // entries every map holds (the code space map: composite fonts only)
    } cases[] = {
        {"simple and composite fonts, a vertical one with /W2",
         {{1, catalog},
          {2, pages},
          {3, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>"},
          {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /LastChar 66 /Widths [500 600] >>"},
          {6, "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-V /DescendantFonts [7 0 R] >>"},
          {7, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /W2 [1 [-900 400 800]] >>"}},
         2},
        {"a font set by a graphics state and an inline font, inherited from the parent",
         {{1, catalog},
          {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 "
              "/BaseFont /Courier >> >> /ExtGState << /GS1 << /Font [5 0 R 9] >> >> >> >>"},
          {3, "<< /Type /Page /Parent 2 0 R >>"},
          {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"}},
         2},
        {"no fonts",
         {{1, catalog}, {2, pages}, {3, "<< /Type /Page /Parent 2 0 R >>"}},
         0},
    };
    for (const auto& c : cases) {
        auto doc = open_pdf(c.objects);
        // Page 0 is read below, so a document that lists no page, or more than one, has to stop
        // the test here.
        ASSERT_EQ(doc->page_ids.size(), 1u) << c.what;
        const PageFontMaps maps = page_font_maps(*doc, 0);
        font_maps_test::PageFontMaps one;
        // The page maps hold shared pointers. Fonts are compared by the values they point to, so
        // two separately built but equal maps still match.
        one.unicode = font_maps_test::deref(maps.unicode);
        one.widths = font_maps_test::deref(maps.widths);
        one.code_bytes = maps.code_bytes;
        one.codespaces = font_maps_test::deref(maps.codespaces);
        one.matrices = maps.matrices;
        one.metrics = maps.vertical_metrics;
        one.w2 = font_maps_test::deref(maps.w2);
        EXPECT_TRUE(one == font_maps_test::page_font_maps(*doc, 0)) << c.what;
        // Fonts are counted by name, not by object. The first case gives 2 for F1 and F2, and the
        // descendant in object 7 adds nothing. The second also gives 2, although /Font holds just
        // F1, because the font set by GS1 gets its own entry.
        EXPECT_EQ(maps.unicode.size(), c.fonts) << c.what;
        const StateFontMap states = doc->get_page_state_fonts(0);
        // Equal sizes, together with the lookup of each getter name below, prove that both sides
        // hold the same names with none left over.
        ASSERT_EQ(maps.state_fonts.size(), states.size()) << c.what;
        for (const auto& [name, state] : states) {
            ASSERT_TRUE(maps.state_fonts.count(name)) << c.what << " " << name;
            EXPECT_EQ(maps.state_fonts.at(name).key, state.key) << c.what;
            EXPECT_EQ(maps.state_fonts.at(name).size, state.size) << c.what;
        }
    }
}

}  // namespace
}  // namespace CorExtract
