/*
 * Small PDFs are built from object texts, and a page is asked which font names it sees and which
 * object number each one leads to. The lookup starts at the page's own /Resources and may climb
 * through /Parent, so the cases fix when it climbs, when it stops and which entries it drops.
 * Expected maps are compared whole, so a surplus name fails as well as a missing one. Documents
 * without a page tree and indexes outside the page list must give empty results.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fonts/page_font_resources.h"
#include "tests/cpp/fonts/font_test_pdf.h"

namespace CorExtract {
namespace {

using corvane_font_test::open_pdf;
using Names = std::map<std::string, int>;

const char* kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
const char* kFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// With a single page, 0 is the one valid index, so -1 and 1 test both edges and must give an empty
// map instead of failing.
TEST(PageFontNameToId, InlineResourcesAndIndexBounds) {
    auto doc = open_pdf({{1, kCatalog},
                         {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                         {3, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F2 6 0 R /F1 5 0 R /Fx 5 0 R >> >> >>"},
                         {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                         {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"}});
    ASSERT_EQ(doc->page_ids.size(), 1u);
    // Two names for one object both appear.
    EXPECT_EQ(doc->get_page_font_name_to_id(0), (Names{{"F1", 5}, {"F2", 6}, {"Fx", 5}}));
    EXPECT_TRUE(doc->get_page_font_name_to_id(-1).empty());
    EXPECT_TRUE(doc->get_page_font_name_to_id(1).empty());
}

// A page's own resource dictionary ends the climb even when it has no /Font: with just /ProcSet on
// the page, the parent's /P is not picked up. Resources that resolve to null do not end it, so
// there /P is found as object 8. In the case with the unclosed parenthesis the dictionary cannot
// be parsed, yet /A 9 0 R is still found in its text, while /C is dropped because there is no
// object 11.
TEST(PageFontNameToId, ResourceWalkCases) {
    const struct {
        const char* what;
        std::map<int, std::string> objects;
        Names expected;
    } cases[] = {
        {"inherited from the parent",
         {{1, kCatalog},
          {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources 4 0 R >>"},
          {3, "<< /Type /Page /Parent 2 0 R >>"},
          {4, "<< /Font << /F1 7 0 R >> >>"},
          {7, kFont}},
         {{"F1", 7}}},
        {"referenced resources without a dictionary: go on to the parent",
         {{1, kCatalog},
          {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /P 8 0 R >> >> >>"},
          {3, "<< /Type /Page /Parent 2 0 R /Resources 4 0 R >>"},
          {4, "null"},
          {8, kFont}},
         {{"P", 8}}},
        {"own resources without /Font stop the walk",
         {{1, kCatalog},
          {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /P 8 0 R >> >> >>"},
          {3, "<< /Type /Page /Parent 2 0 R /Resources << /ProcSet [/PDF] >> >>"}},
         {}},
        {"font dictionary by reference",
         {{1, kCatalog},
          {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
          {3, "<< /Type /Page /Parent 2 0 R /Resources << /Font 4 0 R >> >>"},
          {4, "<< /A 9 0 R /B 10 0 R /C 11 0 R /D 12 0 R >>"},
          {9, kFont},
          {10, kFont},
          {12, "null"}},
         // A font that is no object, or null, is no font: read as a null value would be.
         {{"A", 9}, {"B", 10}}},
        {"a font dictionary no walk reads, searched for its references: the same",
         {{1, kCatalog},
          {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
          {3, "<< /Type /Page /Parent 2 0 R /Resources << /Font <<(/A 9 0 R /C 11 0 R >> >> >>"},
          {9, kFont}},
         {{"A", 9}}},
        {"font reference to a non-dictionary falls back to nothing",
         {{1, kCatalog},
          {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
          {3, "<< /Type /Page /Parent 2 0 R /Resources << /Font 4 0 R >> >>"},
          {4, "[1 2 3]"}},
         {}},
        {"a /Parent loop ends the walk",
         {{1, kCatalog},
          {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
          {3, "<< /Type /Page /Parent 3 0 R >>"}},
         {}},
    };
    for (const auto& c : cases) {
        auto doc = open_pdf(c.objects);
        // The page that is its own /Parent also passes this check, since the page tree reaches it
        // from above through /Kids. The loop matters just to the climb for resources.
        ASSERT_EQ(doc->page_ids.size(), 1u) << c.what;
        EXPECT_EQ(doc->get_page_font_name_to_id(0), c.expected) << c.what;
    }
}

// The catalog has no /Pages, so page_ids stays empty although a content stream exists. That stream
// selects /F1, but no resources define the name, so there is nothing to map it to.
TEST(PageFontNameToId, FallbackPagesHaveNoFonts) {
    auto doc = open_pdf({{1, "<< /Type /Catalog >>"},
                         {2, "<< /Length 36 >>\nstream\nBT /F1 12 Tf 72 720 Td (Hello) Tj ET\nendstream"}});
    EXPECT_TRUE(doc->page_ids.empty());
    for (int i = -1; i <= 1; ++i) EXPECT_TRUE(doc->get_page_font_name_to_id(i).empty()) << i;
    // The text lookup has to cope with the same missing page: index 0 is already past the end of
    // page_ids here.
    EXPECT_TRUE(find_page_font_dict_text(*doc, 0).empty());
}

}  // namespace
}  // namespace CorExtract
