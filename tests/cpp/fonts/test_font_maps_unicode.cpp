// Page font Unicode maps: source order, repairs, collections and the symbol-font tables.
#include <gtest/gtest.h>

#include "document/dict_text.h"
#include "fonts/builtin_cmap.h"
#include "fonts/page_font_unicode_map.h"
#include "fonts/symbol_font_tables.h"
#include "font_maps_fixture.h"

using namespace CorExtract;
using namespace font_maps_test;

namespace {

// Builds a one-font document and returns the map of F1. The shared pointer keeps the map alive
// after the document is destroyed. If F1 were missing, operator[] would return a null pointer, so
// the parameterised test checks it before use.
std::shared_ptr<const FontUnicodeMap> f1_map(const std::string& font, std::map<int, std::string> objects = {}) {
    auto doc = font_doc(font, std::move(objects));
    auto page = doc->get_page_font_unicode_map(0);
    EXPECT_EQ(page.count("F1"), 1u);
    return page["F1"];
}

// One row of the source-order table. The name serves twice, in the failure message and, with its
// punctuation replaced, as the test's name.
struct CodeCase {
    const char* name;
    std::string font;
    std::map<int, std::string> objects;
    int code;
    std::vector<int> text;  // {-1}: no entry
};

class UnicodeCases : public ::testing::TestWithParam<CodeCase> {};

TEST_P(UnicodeCases, CodeGivesText) {
    const CodeCase& c = GetParam();
    auto map = f1_map(c.font, c.objects);
    ASSERT_TRUE(map);
    EXPECT_EQ(text_of(*map, c.code), c.text) << c.name;
}

// Left open on purpose: each user appends further entries and the closing >>.
const std::string kSimple = "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /Encoding /WinAnsiEncoding ";

// The rows fix the order of sources. A ToUnicode entry comes first, the /Encoding fills codes it
// lacks, and without an encoding a code stands for itself, so 0x93 gives 0x93 there but U+201C
// under WinAnsiEncoding. A dropped control counts as lacking: with 0x41 mapped to U+001F, the
// encoding gives 0x41. In /Differences the names count up from the number before them, so [65
// /Alpha /bullet] puts the bullet at 66, which is 0x42.
INSTANTIATE_TEST_SUITE_P(
    Sources, UnicodeCases,
    ::testing::Values(
        CodeCase{"tounicode wins", kSimple + "/ToUnicode 11 0 R >>", {{11, tounicode_stream("<41> <0391>")}}, 0x41,
                 {0x391}},
        CodeCase{"encoding fills the rest", kSimple + "/ToUnicode 11 0 R >>", {{11, tounicode_stream("<41> <0391>")}},
                 0x93, {0x201C}},
        CodeCase{"undecodable tounicode is parsed raw", kSimple + "/ToUnicode 11 0 R >>",
                 {{11, tounicode_stream("<41> <0392>", "/Filter /JBIG2Decode")}}, 0x41, {0x392}},
        CodeCase{"C1 U+0085 becomes an ellipsis", kSimple + "/ToUnicode 11 0 R >>",
                 {{11, tounicode_stream("<41> <0085>")}}, 0x41, {0x2026}},
        CodeCase{"undefined C1 byte stays", kSimple + "/ToUnicode 11 0 R >>", {{11, tounicode_stream("<41> <0081>")}},
                 0x41, {0x81}},
        CodeCase{"tab stays", kSimple + "/ToUnicode 11 0 R >>", {{11, tounicode_stream("<41> <0009>")}}, 0x41, {0x9}},
        CodeCase{"U+001F is dropped and the encoding fills the code", kSimple + "/ToUnicode 11 0 R >>",
                 {{11, tounicode_stream("<41> <001F>")}}, 0x41, {0x41}},
        CodeCase{"U+0000 is dropped", kSimple + "/ToUnicode 11 0 R >>", {{11, tounicode_stream("<93> <0000>")}}, 0x93,
                 {0x201C}},
        CodeCase{"no encoding: identity 0x41", "<< /Type /Font /Subtype /Type1 /BaseFont /Foo >>", {}, 0x41, {0x41}},
        CodeCase{"no encoding: identity 0x93", "<< /Type /Font /Subtype /Type1 /BaseFont /Foo >>", {}, 0x93, {0x93}},
        CodeCase{"differences over a base encoding",
                 "<< /Type /Font /Subtype /Type1 /BaseFont /Foo /Encoding 11 0 R >>",
                 {{11, "<< /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [65 /Alpha /bullet] >>"}}, 0x42,
                 {0x2022}},
        CodeCase{"inline differences", "<< /Subtype /Type1 /BaseFont /Foo /Encoding << /Differences [32 /fi] >> >>",
                 {}, 32, {0xFB01}},
        CodeCase{"missing font object: identity", "<< /Type /Font /Subtype /Type1 >>", {}, 0x20, {0x20}},
        CodeCase{"uni-named CMap: no collection guess",
                 "<< /Type /Font /Subtype /Type0 /BaseFont /MS-Mincho /Encoding /UniJIS-UCS2-H /DescendantFonts [11 0 R] >>",
                 {{11, "<< /Type /Font /Subtype /CIDFontType0 /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) "
                       "/Supplement 6 >> >>"}},
                 0x3042, {-1}},
        CodeCase{"legacy predefined CMap: read through its CIDs",
                 "<< /Type /Font /Subtype /Type0 /BaseFont /MS-Mincho /Encoding /90ms-RKSJ-H /DescendantFonts [11 0 R] >>",
                 {{11, "<< /Type /Font /Subtype /CIDFontType0 /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) "
                       "/Supplement 6 >> >>"}},
                 0x82A0, {0x3042}}),
    [](const auto& info) {
        // GoogleTest accepts just letters, digits and underscores here, so "tounicode wins"
        // becomes "tounicode_wins". Row names must still differ after the replacement, or
        // registration fails.
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(FontMapsUnicode, IdentityHWithJapan1GivesTheCollection) {
    // /CIDSystemInfo is an indirect object and its /Ordering a hex string, so finding the
    // collection needs both a resolved reference and a decoded string.
    auto map = f1_map(
        "<< /Type /Font /Subtype /Type0 /BaseFont /KozMinPr6N /Encoding /Identity-H /DescendantFonts [11 0 R] >>",
        {{11, "<< /Type /Font /Subtype /CIDFontType0 /CIDSystemInfo 12 0 R >>"},
         {12, "<< /Registry (Adobe) /Ordering <4A6170616E31> /Supplement 6 >>"}});
    const FontUnicodeMap& japan1 = load_collection_unicode_cmap("Adobe-Japan1");
    // Two empty maps would also compare equal, so the collection has to be shown non-empty first.
    ASSERT_FALSE(japan1.empty());
    // Under Identity-H the code is the CID, so the font's map is the collection's map itself,
    // entry for entry.
    EXPECT_EQ(*map, japan1);
    EXPECT_EQ(text_of(*map, 843), std::vector<int>{0x3042});  // hiragana a
}

// A CID font reads its ToUnicode CMap or its collection's map as it is: fonts that do share that
// one map (across documents too, for a collection), and a font that changes it (a repair, a
// symbol table, a simple font's encoding) has a map of its own, the shared one left as it was.
TEST(FontMapsUnicode, MapsReadAsTheyAreAreSharedAndChangedOnesAreNot) {
    const std::string cid = "<< /Type /Font /Subtype /CIDFontType2 /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) >> >>";
    // All composite fonts here share descendant 11 and so the Japan1 collection. They differ in
    // base name and in the extra entries passed as rest.
    auto type0 = [](const std::string& base, const std::string& rest) {
        return "<< /Type /Font /Subtype /Type0 /BaseFont /" + base + " /Encoding /Identity-H /DescendantFonts [11 0 R] " +
               rest + " >>";
    };
    // F1 and F2 read the same ToUnicode stream, F3 one that needs a repair, F4 none, F5 none but
    // with a symbol font's name, and F6 is a simple font that reads the stream of F1.
    auto doc = one_page_doc("<< /F1 10 0 R /F2 20 0 R /F3 30 0 R /F4 40 0 R /F5 50 0 R /F6 60 0 R >>",
                            {{10, type0("A", "/ToUnicode 12 0 R")},
                             {20, type0("B", "/ToUnicode 12 0 R")},
                             {30, type0("C", "/ToUnicode 13 0 R")},
                             {40, type0("D", "")},
                             {50, type0("Symbol", "")},
                             {60, kSimple + "/ToUnicode 12 0 R >>"},
                             {11, cid},
                             {12, tounicode_stream("<0041> <0391>")},
                             {13, tounicode_stream("<0041> <0391>\n<0042> <0085>")}});
    auto fonts = doc->get_page_font_unicode_map(0);
    ASSERT_EQ(fonts.size(), 6u);
    // This compares the pointers, so it asks for one shared map and not just for equal contents.
    EXPECT_EQ(fonts["F1"], fonts["F2"]);
    // Just the stream's single entry is there: once a composite font has a ToUnicode CMap, the
    // collection does not fill the codes it leaves out.
    EXPECT_EQ(*fonts["F1"], (FontUnicodeMap{{0x41, {0x391}}}));
    // U+0085 read as the ellipsis: F3's own map.
    EXPECT_EQ(text_of(*fonts["F3"], 0x42), std::vector<int>{0x2026});
    const auto japan1 = shared_collection_unicode_cmap("Adobe-Japan1");
    ASSERT_TRUE(japan1);
    EXPECT_EQ(fonts["F4"], japan1);
    // A second, unrelated document gets the same pointer, so the collection's map lives outside
    // any one document.
    EXPECT_EQ(one_page_doc("<< /F1 40 0 R >>", {{40, type0("D", "")}, {11, cid}})->get_page_font_unicode_map(0)["F1"],
              japan1);
    // A symbol font's table changes its copy, not the collection's map.
    EXPECT_NE(fonts["F5"], japan1);
    // The order matters: F5 has been built by now, so a table written into the shared map would
    // show here.
    EXPECT_EQ(*japan1, load_collection_unicode_cmap("Adobe-Japan1"));
    EXPECT_NE(fonts["F6"], fonts["F1"]);
    EXPECT_EQ(text_of(*fonts["F6"], 0x41), std::vector<int>{0x391});
    // 0x42 is not in the stream and comes from WinAnsiEncoding, which is the change that forces F6
    // to have its own map.
    EXPECT_EQ(text_of(*fonts["F6"], 0x42), std::vector<int>{0x42});
    // Still one entry in the map F1 and F2 share, so filling F6 from its encoding did not write
    // into it.
    EXPECT_EQ(fonts["F1"]->size(), 1u);
}

TEST(FontMapsUnicode, EmbeddedCMapGoesThroughCids) {
    // One-byte codes are sent to CIDs and not to text: 0x41 to 843, 0x42 to 844 by counting along
    // the range, and 0x30 to 845.
    std::string cmap =
        "begincmap 1 begincodespacerange <00> <FF> endcodespacerange\n"
        "1 begincidrange <41> <42> 843 endcidrange\n1 begincidchar <30> 845 endcidchar endcmap";
    auto map = f1_map("<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding 13 0 R /DescendantFonts [11 0 R] >>",
                      {{11, "<< /Type /Font /Subtype /CIDFontType0 /CIDSystemInfo << /Registry (Adobe) /Ordering "
                            "(Japan1) >> >>"},
                       {13, stream_body(cmap, "/Type /CMap")}});
    // The expected text is taken from the collection by CID, so the test follows both steps, code
    // to CID and CID to text.
    const FontUnicodeMap& japan1 = load_collection_unicode_cmap("Adobe-Japan1");
    EXPECT_EQ(text_of(*map, 0x41), japan1.at(843));
    EXPECT_EQ(text_of(*map, 0x42), japan1.at(844));
    EXPECT_EQ(text_of(*map, 0x30), japan1.at(845));
    // Codes that are in the codespace but have no CID, such as 0x43, get no entry.
    EXPECT_EQ(map->size(), 3u);
}

TEST(FontMapsUnicode, Type3AsciiRepairOnlyWithFullCoverage) {
    // With no /Encoding, the identity default fills all codes that ToUnicode leaves out. The map
    // then covers 0 to 255, which is the condition for the repair.
    auto full = f1_map("<< /Type /Font /Subtype /Type3 /ToUnicode 11 0 R >>",
                       {{11, tounicode_stream("<41> <FFFD>\n<80> <FFFD>")}});
    // The U+FFFD at 65 is replaced by the code's own ASCII character.
    EXPECT_EQ(text_of(*full, 65), std::vector<int>{65});
    EXPECT_EQ(text_of(*full, 0x80), std::vector<int>{0xFFFD});  // outside 32..126
    // StandardEncoding leaves codes unassigned, so the map does not cover 0..255.
    auto partial = f1_map("<< /Type /Font /Subtype /Type3 /ToUnicode 11 0 R /Encoding /StandardEncoding >>",
                          {{11, tounicode_stream("<41> <FFFD>")}});
    // The same bad entry stays as it is, because with gaps in the map the codes are not taken to
    // be ASCII.
    EXPECT_EQ(text_of(*partial, 65), std::vector<int>{0xFFFD});

    // An empty map lacks full coverage too: the repair must leave it empty and not create entries.
    FontUnicodeMap empty;
    apply_type3_ascii_fallback(empty);
    EXPECT_TRUE(empty.empty());
}

TEST(FontMapsUnicode, SymbolFontTablesBeatTheIdentityDefault) {
    // The font's own code tables, not the byte values, give the text of non-embedded symbol fonts.
    ASSERT_EQ(get_symbol_mapping().at(0x61), 0x3B1);
    ASSERT_EQ(get_oms_mapping().at(0x32), 0x2208);
    auto symbol = f1_map("<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>");
    // The identity default would give U+0061 here, so alpha can come just from the symbol table.
    EXPECT_EQ(text_of(*symbol, 0x61), std::vector<int>{0x3B1});
    auto cmsy = f1_map("<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+CMSY10 >>");
    EXPECT_EQ(text_of(*cmsy, 0x32), std::vector<int>{0x2208});
    // Code 0 is a real glyph position in this table and must not be taken for a missing code.
    EXPECT_EQ(text_of(*cmsy, 0x00), std::vector<int>{get_oms_mapping().at(0)});

    // CMMI10 in any case: codes the OML table has replace controls; codes it lacks keep their text.
    auto cmmi = f1_map("<< /Type /Font /Subtype /Type1 /BaseFont /cmmi10 /ToUnicode 11 0 R >>",
                       {{11, tounicode_stream("<0B> <FFFD>\n<C8> <00C8>")}});
    // The ToUnicode entry is U+FFFD and so gives way to the table's value for 0x0B.
    EXPECT_EQ(text_of(*cmmi, 0x0B), std::vector<int>{get_oml_mapping().at(0x0B)});
    EXPECT_EQ(text_of(*cmmi, 0xC8), std::vector<int>{0xC8});
    // Shows why 0xC8 was a fair choice above: the table has nothing from 127 to 255, so it cannot
    // replace that code's text.
    for (int c = 127; c <= 255; ++c) EXPECT_EQ(get_oml_mapping().count(c), 0u) << c;

    // Real encoding entries are kept: a /Differences name wins over the table.
    auto named = f1_map("<< /Type /Font /Subtype /Type1 /BaseFont /Symbol /Encoding << /Differences [97 /b] >> >>");
    // Code 97 is 0x61, where the table has alpha; the name /b from the font itself is used
    // instead.
    EXPECT_EQ(text_of(*named, 0x61), std::vector<int>{'b'});
    // And a ToUnicode entry is kept too.
    auto mapped = f1_map("<< /Type /Font /Subtype /Type1 /BaseFont /Symbol /ToUnicode 11 0 R >>",
                         {{11, tounicode_stream("<61> <0061>")}});
    EXPECT_EQ(text_of(*mapped, 0x61), std::vector<int>{'a'});
}

TEST(FontMapsUnicode, SharedObjectAndInvalidPages) {
    // Two resource names for one font object: the cache goes by object number, so both names get
    // the same pointer and the cache holds one entry.
    auto doc = one_page_doc("<< /A 10 0 R /B 10 0 R >>", {{10, "<< /Type /Font /Subtype /Type1 /BaseFont /Foo >>"}});
    auto page = doc->get_page_font_unicode_map(0);
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page["A"].get(), page["B"].get());
    EXPECT_EQ(doc->font_unicode_cache.size(), 1u);
    // A second request for the page hands out the cached map and does not build an equal copy.
    EXPECT_EQ(doc->get_page_font_unicode_map(0)["A"].get(), page["A"].get());
    // The document has just page 0, so -1 and 1 test both sides of the valid range. Each gives an
    // empty result and no error.
    EXPECT_TRUE(doc->get_page_font_unicode_map(-1).empty());
    EXPECT_TRUE(doc->get_page_font_unicode_map(1).empty());
}

TEST(FontMapsUnicode, StringValuesAndCollections) {
    // Besides plain literals, the rows cover escaped parentheses, hex strings, and a name that
    // ends at the next slash. A reference, a dictionary, a missing key and text that breaks off
    // before or inside the value all give an empty string.
    struct Case {
        std::string text, key, want;
    } cases[] = {
        {"<< /Registry (Adobe) >>", "/Registry", "Adobe"},
        {"<< /Registry(Ad\\(o\\)be) >>", "/Registry", "Ad(o)be"},
        {"<< /Registry <41646F6265> >>", "/Registry", "Adobe"},
        {"<< /Registry /Adobe/x >>", "/Registry", "Adobe"},
        {"<< /Registry 12 0 R >>", "/Registry", ""},
        {"<< /Registry << >> >>", "/Registry", ""},
        {"<< /Registry /", "/Registry", ""},
        {"<< /Registry   ", "/Registry", ""},
        {"<< /Ordering (J) >>", "/Registry", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_string_after_key(c.text, c.key), c.want) << c.text;
    // Spaces inside the literal are trimmed before the two parts are joined with a hyphen.
    EXPECT_EQ(collection_name_from_cid_system_info("<< /Registry ( Adobe ) /Ordering (GB1) >>"), "Adobe-GB1");
    // With no /Ordering the result is empty, not a half-built "Adobe-" that would be looked up as
    // a collection.
    EXPECT_EQ(collection_name_from_cid_system_info("<< /Registry (Adobe) >>"), "");
}

}  // namespace
