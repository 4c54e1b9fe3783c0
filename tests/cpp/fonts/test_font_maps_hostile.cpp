// Hostile font data finishes quickly and gives sound maps.
#include <gtest/gtest.h>

#include <chrono>

#include "font_maps_fixture.h"
#include "font_maps_snapshot.h"

using namespace CorExtract;
using namespace font_maps_test;

namespace {

// Four damaged fonts on one page have to give bounded, finite values in a limited time, and a
// second page checks that a resource lookup going round in circles ends.
TEST(FontMapsHostile, BrokenProgramsHugeRangesAndLoops) {
    std::string garbage(4096, '\0');
    // A fixed formula instead of random data, so each run tests the same bytes.
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    // The length is given because the literal contains zero bytes, which would otherwise end the
    // string early.
    garbage.replace(0, 4, std::string("\x00\x01\x00\x00", 4));  // looks like a TrueType header
    // Ranges run up to 2147483647 and beyond, numbers overflow a float or are not numbers, and
    // object 13 names itself as descendant, encoding, /ToUnicode and matrix. Work must therefore
    // be limited by the codes that can exist, not by the ranges as written.
    std::map<int, std::string> objects{
        {10, "<< /Subtype /TrueType /BaseFont /Junk /FontDescriptor 20 0 R /FirstChar 0 /LastChar 2147483647 "
             "/Widths [1 2 3] >>"},
        {11, "<< /Subtype /Type0 /BaseFont /Junk /Encoding /Identity-H /DescendantFonts [21 0 R] /ToUnicode 23 0 R >>"},
        {12, "<< /Subtype /Type3 /FontMatrix [1e308 0 0 1e308 0 0] /FirstChar -5 /LastChar 99999 "
             "/Widths [1e39 -1e39] /FontBBox [-1e30 -1e30 1e30 1e30] >>"},
        {13, "<< /Subtype /Type0 /DescendantFonts [13 0 R] /Encoding 13 0 R /ToUnicode 13 0 R /FontMatrix 13 0 R >>"},
        {20, "<< /FontFile2 22 0 R /Ascent nan /Descent 1e400 /Flags -1e300 /MissingWidth 1e39 >>"},
        {21, "<< /Subtype /CIDFontType2 /CIDToGIDMap 24 0 R /FontDescriptor 20 0 R "
             "/W [0 2147483647 500 -99999999999 99999999999 7 4294967295 [1 2 3]] "
             "/W2 [0 2147483647 -1000 500 880 65535 [1 2 3 4 5 6]] /DW -5 >>"},
        {22, stream_body(garbage)},
        {23, stream_body("begincmap 1 beginbfrange <0000> <FFFFFFFF> <0041> endbfrange endcmap")},
        {24, stream_body(std::string("\x00\x01\x00\x02\x00", 5))},
    };
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /Resources << /Font << /A 10 0 R /B 11 0 R /C 12 0 R /D 13 0 R >> >> >>";
    // A /Parent loop before any resources.
    objects[5] = "<< /Type /Page /Parent 6 0 R >>";
    objects[6] = "<< /Type /Pages /Parent 5 0 R /Kids [5 0 R] >>";
    auto doc = corvane_test::open_text(classic_pdf(objects));
    // The exact count is left open because the second page sits in a looped tree. Whatever further
    // pages are counted must have no fonts, as the chain 5, 6, 5 never reaches any resources.
    ASSERT_GE(doc->count_pages(), 1);

    // The steady clock does not jump when the system time is changed. The limit covers all pages
    // together.
    auto start = std::chrono::steady_clock::now();
    PageFontMaps maps = page_font_maps(*doc, 0);
    for (int p = 1; p < doc->count_pages(); ++p) EXPECT_TRUE(page_font_maps(*doc, p).unicode.empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    EXPECT_EQ(maps.unicode.size(), 4u);
    // One entry for each two-byte code, plus one for the default width key.
    EXPECT_LE(maps.widths["B"].size(), 65536u + 1);
    // First 500 is set for the codes from 0 up, then the range from -99999999999 to 99999999999
    // sets 7 over it, which gives 0.007.
    EXPECT_FLOAT_EQ(width_of(maps.widths["B"], 65535), 0.007f);  // the later range wins
    EXPECT_FLOAT_EQ(width_of(maps.widths["B"], kWidthKeyDefault), -0.005f);  // drawn backwards
    EXPECT_LE(maps.w2["B"].size(), 65536u);
    EXPECT_EQ(maps.widths["A"].at(0), 0.001f);
    for (const auto& [name, m] : maps.metrics) {
        // A NaN fails these comparisons too, so the nan and 1e400 in the descriptor cannot get
        // through unnoticed.
        EXPECT_TRUE(m.ascent > 0.01f && m.ascent <= 3.0f) << name;
        EXPECT_TRUE(m.descent < -0.01f && m.descent >= -3.0f) << name;
    }
}

}  // namespace

namespace {

// A ToUnicode stream shared by many fonts is parsed once per document, and every font still gets
// the whole map.
TEST(FontMapsHostile, SharedToUnicodeStreamIsParsedOnce) {
    std::string cmap = "begincmap 1 begincodespacerange <00> <FF> endcodespacerange\n";
    // A CMap allows at most 100 entries in one block, so the 200 codes are split into two.
    for (int block = 0; block < 2; ++block) {
        cmap += "100 beginbfchar\n";
        for (int c = 0; c < 100; ++c) {
            char line[32];
            // Code n maps to 0x4E00 + n. The longest line has 12 characters, so the buffer is
            // large enough.
            std::snprintf(line, sizeof line, "<%02X> <%04X>\n", block * 100 + c, 0x4E00 + block * 100 + c);
            cmap += line;
        }
        cmap += "endbfchar\n";
    }
    cmap += "endcmap";
    std::map<int, std::string> objects{
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /A 10 0 R /B 11 0 R /C 12 0 R /D 13 0 R >> >> >>"},
        {10, "<< /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 20 0 R >>"},
        {11, "<< /Subtype /Type1 /BaseFont /Helvetica-Bold /ToUnicode 20 0 R >>"},
        {12, "<< /Subtype /Type1 /BaseFont /Times-Roman /ToUnicode 20 0 R >>"},
        {13, "<< /Subtype /Type1 /BaseFont /Courier /ToUnicode 21 0 R >>"},
        {20, stream_body(cmap)},
        {21, stream_body("begincmap 1 beginbfchar <41> <0042> endbfchar endcmap")},
    };
    auto doc = corvane_test::open_text(classic_pdf(objects));
    PageFontMaps maps = page_font_maps(*doc, 0);
    // Four fonts but two streams: A, B and C share object 20, and D has object 21, whose own
    // mapping is checked last to show that the streams are not mixed up.
    EXPECT_EQ(doc->cmap_stream_cache.size(), 2u);
    for (const char* name : {"A", "B", "C"}) {
        const FontUnicodeMap& m = maps.unicode.at(name);
        EXPECT_EQ(m.at(0x41), std::vector<int>{0x4E41}) << name;
        // 199 is the last code of the second block, so finding it shows that both blocks were read
        // for each of the three fonts.
        EXPECT_EQ(m.at(199), std::vector<int>{0x4E00 + 199}) << name;
    }
    EXPECT_EQ(maps.unicode.at("D").at(0x41), std::vector<int>{0x42});
}

}  // namespace
