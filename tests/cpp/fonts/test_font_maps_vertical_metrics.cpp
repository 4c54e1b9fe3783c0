// Font vertical metrics and style records of a page's fonts.
#include <gtest/gtest.h>

#include "fonts/page_font_vertical_metrics.h"
#include "font_maps_fixture.h"

using namespace CorExtract;
using namespace font_maps_test;

namespace {

// Puts the given dictionary on page 0 as font F1 and returns its record. EXPECT_EQ does not stop
// the function: if F1 is missing, the failure is logged and page["F1"] inserts a fresh record, so
// the caller still gets something to compare.
CorFontVerticalMetrics f1_metrics(const std::string& font, std::map<int, std::string> objects = {}) {
    auto doc = font_doc(font, std::move(objects));
    auto page = doc->get_page_font_vertical_metrics_map(0);
    EXPECT_EQ(page.count("F1"), 1u);
    return page["F1"];
}

// Each test runs with "/" as working directory, where the substitute fonts are not found. The
// expected numbers therefore come from the font dictionary or the built-in tables, whatever is
// installed on the machine.
struct MetricsWithoutSubstitutes : ::testing::Test {
    ScopedCwd cwd{"/"};
};

// Descriptor values are thousandths: 718 gives 0.718. Swapped signs are turned round, 5000 is cut
// to 3.0, and a pair as small as 5 and -5 is dropped for the default 0.8 and -0.2. A value the
// descriptor lacks comes from the table for the name, as -0.217 for Times-Roman. Type3 boxes go
// through /FontMatrix with its offset: 900 * 0.001 + 0.1 = 1.0 and -300 * 0.001 + 0.1 = -0.2. A
// Type3 descriptor comes before the box, so its 500 gives 0.5 and not 700 * 0.002 = 1.4.
TEST_F(MetricsWithoutSubstitutes, AscentAndDescent) {
    struct Case {
        std::string font;
        float ascent, descent;
    } cases[] = {
        {"<< /Subtype /Type1 /BaseFont /Foo /FontDescriptor << /Ascent 718 /Descent -207 >> >>", 0.718f, -0.207f},
        {"<< /Subtype /Type1 /BaseFont /Foo /FontDescriptor << /Ascent -800 /Descent 200 >> >>", 0.8f, -0.2f},
        {"<< /Subtype /Type1 /BaseFont /Foo /FontDescriptor << /Ascent 5000 /Descent -5000 >> >>", 3.0f, -3.0f},
        {"<< /Subtype /Type1 /BaseFont /Foo /FontDescriptor << /Ascent 5 /Descent -5 >> >>", 0.8f, -0.2f},
        {"<< /Subtype /Type1 /BaseFont /Times-Roman /FontDescriptor << /Ascent 700 >> >>", 0.7f, -0.217f},
        {"<< /Subtype /Type1 /BaseFont /Helvetica >>", 0.718f, -0.207f},
        {"<< /Subtype /Type1 /BaseFont /Courier-Bold >>", 0.629f, -0.157f},
        {"<< /Subtype /Type1 /BaseFont /Symbol >>", 0.692f, -0.241f},
        {"<< /Subtype /Type1 /BaseFont /ZapfDingbats >>", 0.820f, -0.143f},
        {"<< /Subtype /Type0 /BaseFont /X /DescendantFonts [11 0 R] >>", 0.88f, -0.12f},
        {"<< /Subtype /Type3 /FontBBox [0 -200 1000 800] /FontMatrix [0.001 0 0 0.001 0 0] >>", 0.8f, -0.2f},
        {"<< /Subtype /Type3 /FontBBox [0 -300 1000 900] /FontMatrix [0.001 0 0 0.001 0 0.1] >>", 1.0f, -0.2f},
        {"<< /Subtype /Type3 /FontBBox [0 -100 1000 700] /FontMatrix [0.001 0 0 0.002 0 0] /FontDescriptor "
         "<< /Ascent 500 >> >>",
         0.5f, -0.207f},
    };
    for (const auto& c : cases) {
        // Object 11 is supplied to every case, but only the Type0 font refers to it, through
        // /DescendantFonts.
        CorFontVerticalMetrics m =
            f1_metrics(c.font, {{11, "<< /FontDescriptor << /Ascent 880 /Descent -120 >> >>"}});
        EXPECT_FLOAT_EQ(m.ascent, c.ascent) << c.font;
        EXPECT_FLOAT_EQ(m.descent, c.descent) << c.font;
    }
}

// Style is gathered from the name, /FontWeight, /ItalicAngle and /Flags, and one of them is
// enough. Weight 600 is the first that counts as bold; 599 does not. 262209 is 262144 + 64 + 1,
// the bits for forced bold, italic and fixed pitch. A name that tells nothing, such as Foo or an
// empty one, is taken as serif.
TEST_F(MetricsWithoutSubstitutes, StyleFlagsAndNames) {
    struct Case {
        std::string font;
        // The name without its subset tag: ABCDEF+Arial-BoldItalicMT is kept as
        // Arial-BoldItalicMT.
        std::string base;
        bool bold, italic, serif, mono;
        // The number from /Flags, held within int: 1e12 becomes 2147483647, which has all the
        // style bits set.
        int flags;
        // /FontWeight as written, 400 without it. Bold found by name or flag does not raise it, so
        // CMBX12 is bold with weight 400.
        float weight;
    } cases[] = {
        {"<< /BaseFont /ABCDEF+Arial-BoldItalicMT >>", "Arial-BoldItalicMT", true, true, false, false, 0, 400},
        {"<< /BaseFont /CourierNewPSMT >>", "CourierNewPSMT", false, false, true, true, 0, 400},
        {"<< /Subtype /Type1 >>", "", false, false, true, false, 0, 400},
        {"<< /BaseFont /Foo /FontDescriptor << /FontWeight 700 >> >>", "Foo", true, false, true, false, 0, 700},
        {"<< /BaseFont /Foo /FontDescriptor << /FontWeight 600 >> >>", "Foo", true, false, true, false, 0, 600},
        {"<< /BaseFont /Foo /FontDescriptor << /FontWeight 599 >> >>", "Foo", false, false, true, false, 0, 599},
        {"<< /BaseFont /Foo /FontDescriptor << /ItalicAngle -12 >> >>", "Foo", false, true, true, false, 0, 400},
        {"<< /BaseFont /CMBX12 >>", "CMBX12", true, false, true, false, 0, 400},
        {"<< /BaseFont /Foo /FontDescriptor << /Flags 262209 >> >>", "Foo", true, true, true, true, 262209, 400},
        {"<< /BaseFont /Foo /FontDescriptor << /Flags 1e12 >> >>", "Foo", true, true, true, true, 2147483647, 400},
        {"<< /BaseFont /SegoeUI-Semibold >>", "SegoeUI-Semibold", true, false, false, false, 0, 400},
        // Escapes are decoded: the name is Lucida Console, a monospaced face.
        {"<< /BaseFont /Lucida#20Console >>", "Lucida Console", false, false, true, true, 0, 400},
        // A name that is not UTF-8 is read as PDFDocEncoding.
        {"<< /BaseFont /Caf\xe9#80 >>", "Caf\xc3\xa9\xe2\x80\xa2", false, false, true, false, 0, 400},
    };
    for (const auto& c : cases) {
        CorFontVerticalMetrics m = f1_metrics(c.font);
        EXPECT_EQ(m.base_font, c.base) << c.font;
        EXPECT_EQ(m.bold, c.bold) << c.font;
        EXPECT_EQ(m.italic, c.italic) << c.font;
        EXPECT_EQ(m.serif, c.serif) << c.font;
        EXPECT_EQ(m.monospace, c.mono) << c.font;
        EXPECT_EQ(m.flags, c.flags) << c.font;
        EXPECT_FLOAT_EQ(m.weight, c.weight) << c.font;
    }
}

// wmode is 1 for vertical writing and 0 for horizontal.
TEST_F(MetricsWithoutSubstitutes, WritingMode) {
    EXPECT_EQ(f1_metrics("<< /Subtype /Type0 /Encoding /Identity-V >>").wmode, 1);
    EXPECT_EQ(f1_metrics("<< /Subtype /Type0 /Encoding /UniJIS-UCS2-V >>").wmode, 1);
    EXPECT_EQ(f1_metrics("<< /Subtype /Type0 /Encoding /UniJIS-UCS2-H >>").wmode, 0);
    EXPECT_EQ(f1_metrics("<< /Subtype /Type1 /Encoding 11 0 R >>", {{11, "<< /BaseEncoding /WinAnsiEncoding >>"}}).wmode,
              0);
    // The -V ending also counts in the /BaseEncoding of a dictionary, even for a Type1 font.
    EXPECT_EQ(f1_metrics("<< /Subtype /Type1 /Encoding << /BaseEncoding /Foo-V >> >>").wmode, 1);
    // The predefined CMaps say their own mode, whatever their names end in.
    EXPECT_EQ(f1_metrics("<< /Subtype /Type0 /Encoding /V >>").wmode, 1);
    EXPECT_EQ(f1_metrics("<< /Subtype /Type0 /Encoding /H >>").wmode, 0);
    // The name ends in neither -H nor -V, so the predefined CMap itself has to supply the 0.
    EXPECT_EQ(f1_metrics("<< /Subtype /Type0 /Encoding /Hankaku >>").wmode, 0);
    // An embedded CMap: /WMode of its stream dictionary.
    EXPECT_EQ(f1_metrics("<< /Subtype /Type0 /Encoding 11 0 R >>", {{11, "<< /Type /CMap /WMode 1 >>"}}).wmode, 1);
}

TEST(FontMapsVerticalMetrics, MeasuredFromTheProgram) {
    // /Ascent 0 and /Descent 0 carry nothing: the embedded program is measured (tallest glyph 900,
    // lowest -100, descender -200 units of 1000).
    CorFontVerticalMetrics m = f1_metrics(
        "<< /Subtype /TrueType /BaseFont /Foo /FontDescriptor 12 0 R >>",
        {{12, "<< /Ascent 0 /Descent 0 /FontFile2 13 0 R >>"}, {13, stream_body(read_fixture("font_maps_abc.ttf"))}});
    EXPECT_FLOAT_EQ(m.ascent, 0.9f);
    // The descent is the lower of the two candidates: the descender at -200 reaches further down
    // than the lowest glyph at -100.
    EXPECT_FLOAT_EQ(m.descent, -0.2f);

    // The skip stands after the embedded font checks, so those run even where the substitute files
    // are absent.
    if (!substitutes_installed()) GTEST_SKIP() << "resources/fonts/urw not installed";
    ScopedCwd cwd(CORVANE_SOURCE_DIR);
    CorFontVerticalMetrics helv = f1_metrics("<< /Subtype /Type1 /BaseFont /Helvetica >>");
    // 0.718 is the table's ascent for Helvetica, so any other value shows that the substitute file
    // was measured.
    EXPECT_NE(helv.ascent, 0.718f);
    EXPECT_GT(helv.ascent, 0.7f);
    EXPECT_LT(helv.descent, -0.2f);
    // The record keeps the name the PDF gives, not that of the substitute.
    EXPECT_EQ(helv.base_font, "Helvetica");
}

TEST(FontMapsVerticalMetrics, SharedObjectsAndInvalidPages) {
    auto doc = one_page_doc("<< /A 10 0 R /B 10 0 R >>",
                            {{10, "<< /Subtype /Type1 /BaseFont /Foo /FontDescriptor << /Ascent 700 >> >>"}});
    auto page = doc->get_page_font_vertical_metrics_map(0);
    // Both resource names refer to object 10, so the records are equal and the cache holds one
    // entry for the two.
    EXPECT_EQ(page["A"], page["B"]);
    EXPECT_EQ(doc->font_vertical_metrics_cache.size(), 1u);
    // The document has page 0 only; an index on either side of it gives an empty map.
    EXPECT_TRUE(doc->get_page_font_vertical_metrics_map(-1).empty());
    EXPECT_TRUE(doc->get_page_font_vertical_metrics_map(1).empty());

    // 24 is the length of the name, with its slash and subset tag, which do not hinder the lookup
    // of the family. Only the vertical numbers are of use in this result: base_font stays empty
    // and bold false even for a bold name.
    CorFontVerticalMetrics fb = fallback_font_metrics("/ABCDEF+NimbusRoman-Bold", 24);
    EXPECT_FLOAT_EQ(fb.ascent, 0.683f);
    EXPECT_TRUE(fb.base_font.empty());
    EXPECT_FALSE(fb.bold);
}

}  // namespace
