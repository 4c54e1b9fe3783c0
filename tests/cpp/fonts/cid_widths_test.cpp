// Widths of composite fonts: a CID has its /W entry, else the descendant's /DW (1000 without one),
// as the renderers draw it, whatever the advance of its glyph in the font's program or in a
// substitute file.
#include <gtest/gtest.h>

#include "document/dict_text.h"
#include "fonts/font_widths.h"
#include "font_maps_fixture.h"

using namespace CorExtract;
using namespace font_maps_test;

namespace {

std::string two_byte_tounicode(const std::string& bfchars) {
    return stream_body("/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                       "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                       "4 beginbfchar\n" + bfchars + "\nendbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end");
}

// font_maps_abc.ttf (.notdef, A 500, B 600, C 700, char44 800 at U+0044) as a CIDFontType2 with a
// CIDToGIDMap stream: CID 1 is C, CID 2 A, CID 4 no glyph (its text D finds one); code 0x100 has
// text. None of these widths is the one drawn.
std::map<int, std::string> embedded_descendant(const std::string& widths) {
    const std::vector<uint16_t> gids = {0, 3, 1, 9, 0, 2, 4};
    std::string gid_bytes;
    for (uint16_t g : gids) gid_bytes += {static_cast<char>(g >> 8), static_cast<char>(g & 0xFF)};
    return {{11, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABC /FontDescriptor 12 0 R " + widths +
                     " /CIDToGIDMap 15 0 R >>"},
            {12, "<< /Type /FontDescriptor /FontName /ABC /Flags 4 /FontFile2 13 0 R /MissingWidth 250 >>"},
            {13, stream_body(read_fixture("font_maps_abc.ttf"))},
            {14, two_byte_tounicode("<0003> <0043>\n<0004> <0044>\n<0100> <0042>\n<0101> <0020>")},
            {15, stream_body(gid_bytes)}};
}

// A CIDFontType0 named Helvetica without a program: a substitute face would measure it.
std::map<int, std::string> substitute_descendant(const std::string& widths) {
    return {{11, "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Helvetica " + widths + " >>"},
            {14, two_byte_tounicode("<0000> <0041>\n<0003> <00E9>\n<F000> <0042>\n<FFFF> <4E00>")}};
}

TEST(CidWidths, CidsWithoutAnEntryTakeTheDefaultWhateverTheProgram) {
    struct Case {
        const char* what;
        std::map<int, std::string> objects;
        FontWidthMap listed;  // every width the font has
    } cases[] = {
        {"embedded, /DW 900", embedded_descendant("/DW 900 /W [5 [123]]"), {{kWidthKeyDefault, 0.9f}, {5, 0.123f}}},
        {"embedded, no /DW", embedded_descendant("/W [5 [123]]"), {{kWidthKeyDefault, 1.0f}, {5, 0.123f}}},
        // Drawn with no advance: the default of 0 stays, and /MissingWidth does not replace it.
        {"embedded, /DW 0", embedded_descendant("/DW 0"), {{kWidthKeyDefault, 0.0f}}},
        {"substitute, no /W", substitute_descendant(""), {{kWidthKeyDefault, 1.0f}}},
        {"substitute, /W range", substitute_descendant("/W [1 3 250]"),
         {{kWidthKeyDefault, 1.0f}, {1, 0.25f}, {2, 0.25f}, {3, 0.25f}}},
    };
    for (const Case& c : cases) {
        auto doc = font_doc("<< /Type /Font /Subtype /Type0 /BaseFont /ABC /Encoding /Identity-H "
                            "/DescendantFonts [11 0 R] /ToUnicode 14 0 R >>",
                            c.objects);
        auto widths = doc->get_page_font_width_map(0)["F1"];
        ASSERT_TRUE(widths) << c.what;
        EXPECT_FALSE(widths->measures()) << c.what;
        EXPECT_EQ(widths->all(), c.listed) << c.what;
        const float def = c.listed.at(kWidthKeyDefault);
        for (int code : {0, 1, 2, 3, 4, 5, 6, 0x100, 0xF000, 0xFFFF}) {
            float got = -1.0f;
            ASSERT_TRUE(widths->find(code, got)) << c.what << " " << code;
            const auto it = c.listed.find(code);
            EXPECT_FLOAT_EQ(got, it == c.listed.end() ? def : it->second) << c.what << " " << code;
        }
    }
}

}  // namespace
