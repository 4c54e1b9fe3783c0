// Page font widths and /W2 maps, and widths measured from font programs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "fonts/freetype_tls.h"
#include "fonts/freetype_widths.h"
#include "fonts/page_font_widths.h"
#include "font_maps_fixture.h"

using namespace CorExtract;
using namespace font_maps_test;

namespace {

// Returns all stored widths of font F1 on page 0, marker keys included. A missing font is reported
// and gives an empty map, because page["F1"] would then insert a null pointer and the call through
// it would crash.
FontWidthMap f1_widths(const std::string& font, std::map<int, std::string> objects = {}) {
    auto doc = font_doc(font, std::move(objects));
    auto page = doc->get_page_font_width_map(0);
    EXPECT_EQ(page.count("F1"), 1u);
    return page.count("F1") ? page["F1"]->all() : FontWidthMap{};
}

// "/" has no resources/fonts/urw/ nearby: no substitute opens.
struct WidthsWithoutSubstitutes : ::testing::Test {
    ScopedCwd cwd{"/"};
};

// Checks which codes get a width and where it comes from: a usable /Widths entry first, then the
// fallback table for the font name. Widths are stored in units of the font size, so 500 becomes
// 0.5.
TEST_F(WidthsWithoutSubstitutes, SimpleFontWidthsAndFallbacks) {
    FontWidthMap w = f1_widths("<< /Type /Font /Subtype /TrueType /BaseFont /Helvetica /FirstChar 32 /LastChar 35 "
                               "/Widths [500 0 -3 250] >>");
    EXPECT_FLOAT_EQ(width_of(w, 32), 0.5f);
    EXPECT_FLOAT_EQ(width_of(w, 35), 0.25f);
    EXPECT_FLOAT_EQ(width_of(w, 33), 0.0f);  // an entry of 0 is drawn so
    // The entry for 34 is -3. A negative width is refused and the Helvetica table supplies 0.355,
    // while the 0 at code 33 is kept.
    EXPECT_FLOAT_EQ(width_of(w, 34), 0.355f);
    // Codes just outside /FirstChar and /LastChar get no entry, and neither marker key appears for
    // an upright font without /MissingWidth.
    EXPECT_EQ(w.count(31) + w.count(36) + w.count(kWidthKeyDefault) + w.count(kWidthKeyItalic), 0u);

    // /FirstChar negative: /Widths is ignored and the fallback covers 0..255.
    FontWidthMap v = f1_widths("<< /Subtype /Type1 /BaseFont /Times-Roman /FirstChar -1 /Widths [900 900] >>");
    EXPECT_EQ(v.size(), 256u);
    EXPECT_FLOAT_EQ(width_of(v, 0), 0.5f);
    EXPECT_FLOAT_EQ(width_of(v, 87), 0.944f);
    EXPECT_FLOAT_EQ(width_of(v, 'i'), 0.278f);
    EXPECT_FLOAT_EQ(width_of(v, ' '), 0.25f);
    EXPECT_FLOAT_EQ(width_of(v, '7'), 0.5f);
    // With /LastChar alone the range starts at 0, so 0..40 makes 41 entries, each from the Courier
    // table.
    FontWidthMap lastc = f1_widths("<< /Subtype /Type1 /BaseFont /Courier /LastChar 40 >>");
    EXPECT_EQ(lastc.size(), 41u);
    EXPECT_FLOAT_EQ(width_of(lastc, 40), 0.6f);
}

// The range of a /Widths array as the renderers draw it: its numbers may be indirect, /FirstChar
// is 0 and /LastChar 255 without them, and every code the array does not reach, or whose entry is
// no number, takes /MissingWidth, 0 without it.
TEST_F(WidthsWithoutSubstitutes, WidthsArrayRangeAsDrawn) {
    // The codes asked for include ones outside the range, to see what find answers there. In the
    // list with null, /x and 99 0 R each of these takes up one code, the reference counting as one
    // and the comment as none, so 800 lands on code 69. A range that is reversed or starts beyond
    // 255 uses none of the array.
    struct Case {
        std::string font;
        std::map<int, std::string> objects;
        std::map<int, float> want;  // code -> width find gives
    } cases[] = {
        {"/FirstChar 20 0 R /LastChar 66 /Widths [900 800]", {{20, "65"}}, {{65, 0.9f}, {66, 0.8f}, {67, 0.0f}}},
        {"/FirstChar 65 /LastChar 20 0 R /Widths [900 800 700]", {{20, "66"}}, {{65, 0.9f}, {66, 0.8f}, {67, 0.0f}}},
        {"/FirstChar 65 /LastChar 66 /Widths [900] /FontDescriptor << /MissingWidth 20 0 R >>", {{20, "250"}},
         {{65, 0.9f}, {66, 0.25f}, {32, 0.25f}}},
        {"/Widths [900 800]", {}, {{0, 0.9f}, {1, 0.8f}, {65, 0.0f}}},
        {"/FirstChar 65 /Widths [900 800]", {}, {{65, 0.9f}, {66, 0.8f}, {67, 0.0f}}},
        {"/FirstChar 300 /LastChar 310 /Widths [900 800]", {}, {{0, 0.0f}, {65, 0.0f}, {255, 0.0f}}},
        {"/FirstChar 70 /LastChar 60 /Widths [900 800]", {}, {{60, 0.0f}, {65, 0.0f}, {70, 0.0f}}},
        {"/FirstChar 65 /LastChar 69 /Widths [900 null /x 99 0 R % note\n 800]", {},
         {{65, 0.9f}, {66, 0.0f}, {67, 0.0f}, {68, 0.0f}, {69, 0.8f}}},
        {"/FirstChar 65 /LastChar 66 /Widths [900 null] /FontDescriptor << /MissingWidth 300 >>", {},
         {{65, 0.9f}, {66, 0.3f}}},
    };
    for (const auto& c : cases) {
        auto doc = font_doc("<< /Subtype /Type1 /BaseFont /Helvetica " + c.font + " >>", c.objects);
        auto widths = doc->get_page_font_width_map(0)["F1"];
        for (const auto& [code, want] : c.want) {
            // -1 is no width any case wants, so a lookup that fails without writing shows up as -1
            // in the message.
            float got = -1.0f;
            // The comparison is exact, without the tolerance of EXPECT_FLOAT_EQ: 900 must become
            // the very float 0.9f.
            EXPECT_TRUE(widths->find(code, got) && got == want) << c.font << " code " << code << " gives " << got;
        }
    }
}

// The default width is stored under a key of its own beside the character codes. A simple font
// takes it from a /MissingWidth above 0; a composite font takes /DW of its descendant, or 1.0 when
// the descendant has none. The italic marker is set for simple fonts only, so X-Italic as a Type0
// font goes without it.
TEST_F(WidthsWithoutSubstitutes, DefaultsAndItalicMarker) {
    struct Case {
        std::string font;
        std::map<int, std::string> objects;
        // What width_of gives for a key that is absent, so absence can be compared like a width.
        float def;  // -99: no key -1
        bool italic;
    } cases[] = {
        {"<< /Subtype /Type1 /BaseFont /Foo /FontDescriptor << /MissingWidth 250 >> >>", {}, 0.25f, false},
        {"<< /Subtype /Type1 /BaseFont /Foo /FontDescriptor 11 0 R >>", {{11, "<< /MissingWidth 0 >>"}}, -99, false},
        {"<< /Subtype /Type1 /BaseFont /Helvetica-Oblique >>", {}, -99, true},
        {"<< /Subtype /TrueType /BaseFont /ABCDEF+Arial-ItalicMT >>", {}, -99, true},
        // A /DW of 0 or below is drawn so (no advance, or backwards): it stays, and no
        // /MissingWidth replaces it.
        {"<< /Subtype /Type0 /BaseFont /X-Italic /DescendantFonts [11 0 R] >>", {{11, "<< /DW 0 >>"}}, 0.0f, false},
        {"<< /Subtype /Type0 /BaseFont /X /DescendantFonts [11 0 R] >>", {{11, "<< /DW -500 >>"}}, -0.5f, false},
        {"<< /Subtype /Type0 /BaseFont /X /DescendantFonts [11 0 R] /FontDescriptor << /MissingWidth 600 >> >>",
         {{11, "<< /DW 0 >>"}}, 0.0f, false},
        {"<< /Subtype /Type0 /BaseFont /X /DescendantFonts [11 0 R] >>", {{11, "<< /W [] >>"}}, 1.0f, false},
        {"<< /Subtype /Type0 /BaseFont /X >>", {}, -99, false},
        {"<< /Subtype /Type0 /BaseFont /X /DescendantFonts [11 0 R] >>",
         {{11, "<< /FontDescriptor << /MissingWidth 300 >> /DW 0 >>"}}, 0.0f, false},
    };
    for (const auto& c : cases) {
        FontWidthMap w = f1_widths(c.font, c.objects);
        EXPECT_FLOAT_EQ(width_of(w, kWidthKeyDefault), c.def) << c.font;
        EXPECT_EQ(w.count(kWidthKeyItalic), c.italic ? 1u : 0u) << c.font;
        EXPECT_EQ(w.count(kWidthKeyBold), 0u);
    }
}

TEST_F(WidthsWithoutSubstitutes, ShortWidthKeysAreWholeKeys) {
    // A subset tag beginning with W or DW must not be taken for /W or /DW, and /DW2 not for /DW.
    struct Case {
        // The text of object 11, the descendant font, with /W and /DW placed among keys and names
        // that begin with the same letters.
        std::string descendant;
        // Expected from /DW.
        float def;
        // Expected width of CID 1 from /W. Had /W2 been read in its place, the second case would
        // give -1.0 instead of 0.7.
        float w1;
    } cases[] = {
        {"<< /BaseFont /WQGKRI+AGaramond /DW 500 /W [1 [250]] >>", 0.5f, 0.25f},
        {"<< /BaseFont /DWABCD+Font /W2 [1 [-1000 500 880]] /DW2 [880 -1000] /DW 600 /W [1 1 700] >>", 0.6f, 0.7f},
        {"<< /W[1[300]]/DW 400 >>", 0.4f, 0.3f},
        // Keys spelled inside a string are no keys of the dictionary: a rewrite of the font kept
        // the dictionary's own, and its glyphs moved.
        {"<< /Ordering (x /W [1 [900]] /DW 900) /DW 400 /W [1 [300]] >>", 0.4f, 0.3f},
    };
    for (const auto& c : cases) {
        FontWidthMap w = f1_widths("<< /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [11 0 R] >>",
                                   {{11, c.descendant}});
        EXPECT_FLOAT_EQ(width_of(w, kWidthKeyDefault), c.def) << c.descendant;
        EXPECT_FLOAT_EQ(width_of(w, 1), c.w1) << c.descendant;
    }
}

// Type3 widths are scaled by the first number of /FontMatrix and not by a fixed 1/1000. The whole
// map is compared, so the test also shows that the default is 0 and that the name Foo-Italic sets
// no italic marker.
TEST_F(WidthsWithoutSubstitutes, Type3Widths) {
    FontWidthMap w = f1_widths("<< /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 65 /LastChar 66 "
                               "/Widths [500 0] /BaseFont /Foo-Italic >>");
    EXPECT_EQ(w, (FontWidthMap{{65, 0.5f}, {66, 0.0f}, {kWidthKeyDefault, 0.0f}}));
    FontWidthMap big = f1_widths("<< /Subtype /Type3 /FontMatrix 11 0 R /FirstChar 3 /LastChar 300 /Widths [7 8] >>",
                                 {{11, "[0.01 0 0 0.01 0 0]"}});
    // /LastChar 300 is beyond 255 and the range shrinks to code 0 alone: the first entry gives 7 *
    // 0.01 = 0.07, the second is not used, and /FirstChar 3 has no effect.
    EXPECT_EQ(big, (FontWidthMap{{0, 0.07f}, {kWidthKeyDefault, 0.0f}}));
    // The composite-font text test decides before the Type3 flag.
    FontWidthMap composite = f1_widths("<< /Subtype /Type3 /Encoding /Identity-H /FirstChar 65 /LastChar 65 "
                                       "/Widths [500] /DescendantFonts [11 0 R] >>",
                                       {{11, "<< /DW 700 >>"}});
    // /Identity-H makes the font composite, so /Widths is not read and /DW 700 of the descendant
    // gives the only entry.
    EXPECT_EQ(composite, (FontWidthMap{{kWidthKeyDefault, 0.7f}}));
}

// A /W array mixes two forms: a first CID with a list of widths, and first, last, width. A
// reversed range is read the other way round, inner brackets within a list are passed over, and
// CIDs outside 0..65535 are cut off. A run left incomplete gives nothing, and after a stray
// bracket reading starts afresh, so 9 9 100 is still taken.
TEST(FontMapsWidths, CidWidthArrays) {
    struct Case {
        std::string text;
        FontWidthMap want;
    } cases[] = {
        {"[1 [500 600] 10 12 300]", {{1, 0.5f}, {2, 0.6f}, {10, 0.3f}, {11, 0.3f}, {12, 0.3f}}},
        {"[12 10 300]", {{10, 0.3f}, {11, 0.3f}, {12, 0.3f}}},
        {"[5 [1 [2] 3]]", {{5, 0.001f}, {6, 0.002f}, {7, 0.003f}}},
        {"[3 [-100] 3 3 200]", {{3, 0.2f}}},
        {"[7 8 R 9]", {{7, 0.009f}, {8, 0.009f}}},
        {"[65534 [1 2 3 4]]", {{65534, 0.001f}, {65535, 0.002f}}},
        {"[-3 1 100]", {{0, 0.1f}, {1, 0.1f}}},
        {"[4]", {}},
        {"[4 5]", {}},
        {"[4 5 ] 9 9 100]", {{9, 0.1f}}},
    };
    for (const auto& c : cases) {
        FontWidthMap got;
        parse_cid_widths(c.text, got);
        EXPECT_EQ(got, c.want) << c.text;
    }
    // Hostile ranges are bounded by the CID space.
    auto start = std::chrono::steady_clock::now();
    FontWidthMap huge;
    // The first range is cut to the CID space and stores 0.5. The second covers the same codes and
    // replaces that with 1 / 1000 = 0.001, which is what the last code shows. The third starts
    // above 65535 and must not make the map larger.
    parse_cid_widths("[0 2147483647 500 -2147483648 99999999999999 1 4294967296 4294967300 7]", huge);
    EXPECT_EQ(huge.size(), 65536u);
    EXPECT_FLOAT_EQ(huge[65535], 0.001f);
    // Walking the ranges as written would take billions of steps; they have to be clipped before
    // the loop.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// Each record holds three numbers in the order of the array, divided by 1000: -1000 500 880
// becomes -1.0, 0.5, 0.88.
TEST(FontMapsWidths, CidW2Arrays) {
    const CorW2Metrics m{-1.0f, 0.5f, 0.88f};
    FontW2Map got;
    parse_cid_w2_array("[1 [-1000 500 880] 5 10 -1000 500 880]", got);
    // One CID from the list form and six from the range 5..10.
    EXPECT_EQ(got.size(), 7u);
    EXPECT_EQ(got[1], m);
    for (int c = 5; c <= 10; ++c) EXPECT_EQ(got[c], m);
    FontW2Map none;
    // Here a reversed range is dropped, whereas parse_cid_widths turns it round.
    parse_cid_w2_array("[10 5 -1000 500 880]", none);
    EXPECT_TRUE(none.empty());
    FontW2Map triplets;
    // The list holds seven numbers: two full triplets for CIDs 3 and 4, and a -800 left over that
    // is ignored.
    parse_cid_w2_array("[3 [-1000 1 2 -900 3 4 -800] ]", triplets);
    EXPECT_EQ(triplets, (FontW2Map{{3, {-1.0f, 0.001f, 0.002f}}, {4, {-0.9f, 0.003f, 0.004f}}}));
    FontW2Map huge;
    // The range is clipped to 0..65535, which already fills the map, and CID 70000 lies beyond it
    // and adds nothing.
    parse_cid_w2_array("[-5 2147483647 -1000 500 880 70000 [1 2 3]]", huge);
    EXPECT_EQ(huge.size(), 65536u);
}

TEST(FontMapsWidths, FallbackWidthTable) {
    struct Case {
        const char* name;
        unsigned code;
        float want;
    } cases[] = {
        {"Courier", 9999, 0.6f},   {"/ABCDEF+Courier-Bold", 65, 0.6f}, {"Times-Roman", 300, 0.5f},
        {"Symbol", 300, 0.5f},     {"Helvetica", 300, 0.55f},          {"", 300, 0.55f},
        {"Symbol", 65, 0.5f},      {"ZapfDingbats", 10, 0.5f},         {"Helvetica", 64, 0.730f},
        {"Helvetica", 39, 0.191f}, {"Helvetica", 126, 0.584f},         {"Helvetica", 127, 0.278f},
        {"Foo", 200, 0.0f},        {"Foo", 5, 0.278f},                 {"TIMES", 'M', 0.889f},
        {"Times", 'w', 0.722f},    {"Times", 'Q', 0.667f},             {"Times", 'q', 0.444f},
        {"Times", 200, 0.5f},      {"Times", '!', 0.333f},             {"Times", 'I', 0.333f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(fallback_glyph_width(c.name, std::strlen(c.name), c.code), c.want) << c.name << " " << c.code;
}

// The test searches the dictionary's text and does not parse it. /Identity-H is enough to make a
// font composite, with or without a space before it, but /Identity-V is not.
TEST(FontMapsWidths, CompositeTest) {
    EXPECT_TRUE(CorPdfDocument::is_type0_font_dict("<< /Subtype /Type0 >>"));
    EXPECT_TRUE(CorPdfDocument::is_type0_font_dict("<</Subtype/Type0>>"));
    EXPECT_TRUE(CorPdfDocument::is_type0_font_dict("<< /Encoding/Identity-H >>"));
    EXPECT_FALSE(CorPdfDocument::is_type0_font_dict("<< /Encoding /Identity-V /Subtype /TrueType >>"));
    EXPECT_TRUE(CorPdfDocument::is_type0_font_dict("<< /Subtype /Type0C >>"));  // plain text test
    EXPECT_FALSE(CorPdfDocument::is_type0_font_dict("<< /Subtype /Type1 /Encoding /Identity-V >>"));
}

// Three fonts, of which only V gets a /W2 map: H has an empty array and S is a simple font.
TEST(FontMapsWidths, W2MapAndInvalidPages) {
    auto doc = one_page_doc(
        "<< /V 10 0 R /H 12 0 R /S 13 0 R >>",
        {{10, "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-V /DescendantFonts [11 0 R] >>"},
         {11, "<< /Subtype /CIDFontType0 /W2 14 0 R /DW 1000 >>"},
         {12, "<< /Type /Font /Subtype /Type0 /BaseFont /Y /Encoding /Identity-H /DescendantFonts [15 0 R] >>"},
         {13, "<< /Type /Font /Subtype /Type1 /BaseFont /Foo >>"},
         {14, "[1 [-1000 500 880]]"},
         {15, "<< /Subtype /CIDFontType0 /W2 [] >>"}});
    auto w2 = doc->get_page_font_w2_map(0);
    // This must be an ASSERT: without an entry for V the next line would go through a null
    // pointer.
    ASSERT_EQ(w2.size(), 1u);
    EXPECT_EQ(w2["V"]->at(1), (CorW2Metrics{-1.0f, 0.5f, 0.88f}));
    // Only /W2 maps have been asked for so far, yet font_width_cache holds an entry for each of
    // the three fonts.
    EXPECT_EQ(doc->font_width_cache.size(), 3u);
    // A second call hands out the same object instead of parsing the array again.
    EXPECT_EQ(doc->get_page_font_w2_map(0)["V"].get(), w2["V"].get());
    for (int page : {-1, 1}) {
        EXPECT_TRUE(doc->get_page_font_width_map(page).empty());
        EXPECT_TRUE(doc->get_page_font_w2_map(page).empty());
    }
}

// --- widths measured from font programs -------------------------------------------------------

std::string ttf_stream() { return stream_body(read_fixture("font_maps_abc.ttf")); }

TEST(FontMapsFreeType, SimpleFontLooksThroughEveryCharmap) {
    FontWidthMap w = f1_widths("<< /Subtype /TrueType /BaseFont /Foo /FontDescriptor 12 0 R >>",
                               {{12, "<< /FontFile2 13 0 R >>"},
                                {13, stream_body(read_fixture("font_maps_no_unicode.ttf"))}});
    // Codes 0x41 and 0x42 are each found in some charmap of the program, so their widths are
    // measured.
    EXPECT_FLOAT_EQ(width_of(w, 0x41), 0.6f);
    EXPECT_FLOAT_EQ(width_of(w, 0x42), 0.7f);
    EXPECT_FLOAT_EQ(width_of(w, 0x43), 0.722f);  // no charmap knows it: Helvetica-like fallback
}

// Code 0x43 tells the sources apart: the program gives 0.7, the fallback table 0.722. In the first
// font /FontFile2 leads to an empty stream, and the usable program under /FontFile3 is not tried.
TEST_F(WidthsWithoutSubstitutes, OnlyTheFirstFontFileKeyIsRead) {
    FontWidthMap w = f1_widths("<< /Subtype /TrueType /BaseFont /Foo /FontDescriptor 12 0 R >>",
                               {{12, "<< /FontFile2 14 0 R /FontFile3 13 0 R >>"},
                                {13, ttf_stream()},
                                {14, "<< /Length 0 >>"}});
    EXPECT_FLOAT_EQ(width_of(w, 0x43), 0.722f);
    // The same program is measured once /FontFile3 is the only key, which shows that the program
    // was not at fault above.
    FontWidthMap used = f1_widths("<< /Subtype /TrueType /BaseFont /Foo /FontDescriptor 12 0 R >>",
                                  {{12, "<< /FontFile3 13 0 R >>"}, {13, ttf_stream()}});
    EXPECT_FLOAT_EQ(width_of(used, 0x43), 0.7f);
}

TEST(FontMapsFreeType, StandardFontsUseTheSubstituteFiles) {
    if (!substitutes_installed()) GTEST_SKIP() << "resources/fonts/urw not installed";
    // The substitute files are looked up from the working directory, so it has to be the source
    // tree here.
    ScopedCwd cwd(CORVANE_SOURCE_DIR);
    FontWidthMap w = f1_widths("<< /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    EXPECT_NEAR(width_of(w, 0xA9), 0.737f, 1e-6);  // copyright; the fallback table has 0 here
    EXPECT_NEAR(width_of(w, 'A'), 0.667f, 1e-6);
    // Without /Encoding the font's own standard encoding puts quotesingle there.
    EXPECT_NEAR(width_of(f1_widths("<< /Subtype /Type1 /BaseFont /Helvetica >>"), 0xA9), 0.191f, 1e-6);
    {
        // Under "/" the substitutes are out of reach again. f1_widths builds a new document, so no
        // width cached by the earlier calls can hide the change.
        ScopedCwd root("/");
        FontWidthMap none = f1_widths("<< /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
        EXPECT_FLOAT_EQ(width_of(none, 0xA9), 0.0f);
    }
}

// Widths are measured with a FreeType library of their own, opened when first needed on any
// thread: a thread whose own library failed to start measures the same widths as another.
TEST(FontMapsFreeType, ThreadWithoutLibraryMeasuresTheSame) {
    std::map<int, std::string> objects{{12, "<< /FontFile2 13 0 R >>"}, {13, ttf_stream()}};
    const std::string font = "<< /Subtype /TrueType /BaseFont /Foo /FontDescriptor 12 0 R >>";
    // Measured on the test's own thread as the reference.
    const FontWidthMap with_library = font_doc(font, objects)->get_page_font_width_map(0)["F1"]->all();
    EXPECT_FLOAT_EQ(width_of(with_library, 'C'), 0.7f);
    FontWidthMap without_library;
    // A separate thread is needed because freetype_tls belongs to one thread: the altered flag
    // ends with it and does not reach the other tests. The thread is joined before its result is
    // read.
    std::thread([&] {
        freetype_tls.initialized = true;  // as after a failed FT_Init_FreeType
        // A new document again, since a cached width would leave nothing to measure on this
        // thread.
        without_library = font_doc(font, objects)->get_page_font_width_map(0)["F1"]->all();
    }).join();
    EXPECT_EQ(without_library, with_library);
}

}  // namespace
