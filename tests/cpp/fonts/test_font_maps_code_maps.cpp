// Bytes per code, codespace ranges and font matrices of a page's fonts.
#include <gtest/gtest.h>

#include "font_maps_fixture.h"

using namespace CorExtract;
using namespace font_maps_test;

namespace {

using Ranges = std::vector<CorCodeSpaceRange>;
using Matrix = std::array<float, 6>;

// Callers supply the complete range section, including its leading count, because this adds just
// the begincmap and endcmap frame.
std::string cmap_with(const std::string& ranges) {
    return stream_body("begincmap\n" + ranges + "\nendcmap");
}

// One font, the extra objects it refers to, and what the three getters must say about it. The
// texts in objects are keyed by object number, so a reference such as 11 0 R in font needs an
// entry 11 here.
struct Case {
    const char* name;
    std::string font;
    std::map<int, std::string> objects;
    // Tells an empty range list from no entry at all. A Type0 font with a named CMap and no
    // /ToUnicode has an entry with no ranges, while a TrueType font has no entry.
    bool has_codespace;
    // Order counts in the comparison: longer codes come first, whatever the order in the CMap. The
    // source <00> <80> <8140> <9FFC> is expected as the two-byte range followed by the one-byte
    // range.
    Ranges ranges;
    // With mixed lengths this is the longest one: ranges of one and three bytes give 3. It does
    // not depend on has_codespace, as the font with no /Subtype but /Identity-H has 2 bytes and no
    // ranges.
    int bytes;
    Matrix matrix;
};

// Also the expected fallback: a /FontMatrix with five numbers instead of six is ignored as a
// whole, not padded.
const Matrix kIdentity{1, 0, 0, 1, 0, 0};
// Matrices are compared exactly, so parsing 0.001 has to give the same float as this literal.
const Matrix kThousandth{0.001f, 0, 0, 0.001f, 0, 0};

class CodeMapCases : public ::testing::TestWithParam<Case> {};

TEST_P(CodeMapCases, Maps) {
    const Case& c = GetParam();
    auto doc = font_doc(c.font, c.objects);
    auto spaces = doc->get_page_font_codespace_map(0);
    auto bytes = doc->get_page_font_code_bytes_map(0);
    auto matrices = doc->get_page_font_matrix_map(0);
    // This has to stop the test on a mismatch, because operator[] below would insert a null
    // pointer for a missing F1 and the next line would dereference it.
    ASSERT_EQ(spaces.count("F1"), c.has_codespace ? 1u : 0u);
    if (c.has_codespace) EXPECT_EQ(*spaces["F1"], c.ranges);
    EXPECT_EQ(bytes["F1"], c.bytes);
    EXPECT_EQ(matrices["F1"], c.matrix);
    // Cached once per font object; a second call hands out the same shared ranges. A simple
    // font is cached as having none, so that pages sharing it do not build it again each time.
    if (c.has_codespace) EXPECT_EQ(doc->get_page_font_codespace_map(0)["F1"].get(), spaces["F1"].get());
    else {
        ASSERT_EQ(doc->font_codespace_cache.size(), 1u);
        EXPECT_EQ(doc->font_codespace_cache.begin()->second, nullptr);
        EXPECT_EQ(doc->get_page_font_codespace_map(0).count("F1"), 0u);
    }
}

const std::string kDesc = "<< /Subtype /CIDFontType0 >>";

// The lambda at the end turns each name into the test's name, so names must be unique and made of
// letters, digits and underscores. The descendant_matrix case expects the matrix of the descendant
// font when the Type0 dictionary has none itself.
INSTANTIATE_TEST_SUITE_P(
    Fonts, CodeMapCases,
    ::testing::Values(
        Case{"identity_h", "<< /Subtype /Type0 /Encoding /Identity-H >>", {}, true, {{2, 0, 0xFFFF}}, 2, kIdentity},
        Case{"identity_v", "<< /Subtype /Type0 /Encoding /Identity-V >>", {}, true, {{2, 0, 0xFFFF}}, 2, kIdentity},
        Case{"embedded_cmap", "<< /Subtype /Type0 /Encoding 11 0 R >>",
             {{11, cmap_with("2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange")}}, true,
             {{2, 0x8140, 0x9FFC}, {1, 0, 0x80}}, 2, kIdentity},
        Case{"three_byte_cmap", "<< /Subtype /Type0 /Encoding 11 0 R >>",
             {{11, cmap_with("2 begincodespacerange <00> <7F> <8E0000> <8EFFFF> endcodespacerange")}}, true,
             {{3, 0x8E0000, 0x8EFFFF}, {1, 0, 0x7F}}, 3, kIdentity},
        Case{"named_cmap_without_tounicode", "<< /Subtype /Type0 /Encoding /UniJIS-UCS2-H >>", {}, true, {}, 2,
             kIdentity},
        Case{"named_cmap_with_tounicode", "<< /Subtype /Type0 /Encoding /UniJIS-UCS2-H /ToUnicode 11 0 R >>",
             {{11, cmap_with("1 begincodespacerange <0000> <FFFF> endcodespacerange")}}, true, {{2, 0, 0xFFFF}}, 2,
             kIdentity},
        Case{"truetype", "<< /Subtype /TrueType /BaseFont /Arial >>", {}, false, {}, 1, kIdentity},
        Case{"no_subtype_identity_h_text", "<< /BaseFont /X /Encoding /Identity-H >>", {}, false, {}, 2, kIdentity},
        Case{"type3_matrix", "<< /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] >>", {}, false, {}, 1, kThousandth},
        Case{"type3_five_numbers", "<< /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0] >>", {}, false, {}, 1,
             kIdentity},
        Case{"descendant_matrix", "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [11 0 R] >>",
             {{11, "<< /Subtype /CIDFontType0 /FontMatrix [0.001 0 0 0.001 0 0] >>"}}, true, {{2, 0, 0xFFFF}}, 2,
             kThousandth},
        Case{"matrix_by_reference", "<< /Subtype /Type3 /FontMatrix 11 0 R >>", {{11, "[0.001 0 0 0.001 0 0]"}},
             false, {}, 1, kThousandth}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FontMapsCodeMaps, InvalidPagesAndSharedObjects) {
    auto doc = one_page_doc("<< /A 10 0 R /B 10 0 R >>", {{10, "<< /Subtype /Type0 /Encoding /Identity-H >>"}});
    auto spaces = doc->get_page_font_codespace_map(0);
    // Both names refer to object 10, and the ranges are cached by font object, so they share one
    // list and not just equal values.
    EXPECT_EQ(spaces["A"].get(), spaces["B"].get());
    // The document has one page, so these are the indexes just below and just above the valid one.
    for (int page : {-1, 1}) {
        EXPECT_TRUE(doc->get_page_font_codespace_map(page).empty());
        EXPECT_TRUE(doc->get_page_font_code_bytes_map(page).empty());
        EXPECT_TRUE(doc->get_page_font_matrix_map(page).empty());
    }
}

}  // namespace
