// Font maps of a form's own resources, and their agreement with the page getters.
#include <gtest/gtest.h>

#include "font_maps_fixture.h"

using namespace CorExtract;
using namespace font_maps_test;

namespace {

// The same set of maps can be filled from a page or from a form's resources. Calling from_page and
// then build on one object imitates a form that starts with the page's fonts and adds its own.
struct Maps {
    PageFontUnicodeMap unicode;
    PageFontWidthMap widths;
    PageFontCodeBytesMap code_bytes;
    PageFontCodeSpaceMap codespaces;
    PageFontMatrixMap matrices;
    PageFontVerticalMetricsMap metrics;

    void build(CorPdfDocument& doc, const std::string& resources) {
        // The font caches belong to the document, so its lock is held for the whole build. The
        // mutex is recursive, so locking it again on this thread does not block.
        std::lock_guard<std::recursive_mutex> lock(doc.cache_mutex);
        // The maps are updated in place and not cleared first, so names that the resources do not
        // define keep the entries they had.
        build_font_maps_for_resources(doc, resources, unicode, widths, code_bytes, codespaces, matrices, metrics);
    }
    // Replaces all six maps, in contrast to build, so nothing of an earlier state is left.
    void from_page(CorPdfDocument& doc, int page) {
        unicode = doc.get_page_font_unicode_map(page);
        widths = doc.get_page_font_width_map(page);
        code_bytes = doc.get_page_font_code_bytes_map(page);
        codespaces = doc.get_page_font_codespace_map(page);
        matrices = doc.get_page_font_matrix_map(page);
        metrics = doc.get_page_font_vertical_metrics_map(page);
    }
};

// A simple font, a vertical composite font with its descendant in object 12, and a Type3 font.
// Object 10 has no italic bit in /Flags (4, where italic is 64), so its style can be seen just
// from the name.
const std::map<int, std::string> kFonts = {
    {10, "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Arial-ItalicMT /FirstChar 32 /LastChar 34 "
         "/Widths [250 0 -10] /FontDescriptor << /Ascent 700 /Descent -300 /Flags 4 >> >>"},
    {11, "<< /Type /Font /Subtype /Type0 /BaseFont /KozMin /Encoding /Identity-V /DescendantFonts [12 0 R] >>"},
    {12, "<< /Subtype /CIDFontType0 /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) >> /W2 [1 [-1000 500 880]] "
         "/DW 1000 >>"},
    {13, "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 65 /LastChar 66 /Widths [500 600] "
         "/FontBBox [0 -200 1000 800] >>"},
};

// Three ways to have no fonts: empty text, a dictionary without /Font, and a /Font reference to
// object 99, which does not exist. None may clear or change what came from the page.
TEST(FontMapsForms, MissingFontsLeaveInheritedEntries) {
    auto doc = one_page_doc("<< /F1 10 0 R >>", kFonts);
    Maps maps;
    maps.from_page(*doc, 0);
    // Copying the struct copies the shared pointers, so the comparisons below also notice an equal
    // map that was rebuilt.
    const Maps before = maps;
    for (const char* res : {"", "<< /XObject << >> >>", "<< /Font 99 0 R >>"}) {
        maps.build(*doc, res);
        EXPECT_EQ(maps.unicode, before.unicode) << res;
        EXPECT_EQ(maps.widths, before.widths);
        EXPECT_EQ(maps.code_bytes, before.code_bytes);
        EXPECT_EQ(maps.codespaces, before.codespaces);
        EXPECT_EQ(maps.matrices, before.matrices);
        EXPECT_EQ(maps.metrics, before.metrics);
    }
}

TEST(FontMapsForms, FormFontsReplaceInheritedNames) {
    auto doc = one_page_doc("<< /F1 11 0 R >>", kFonts);
    Maps maps;
    maps.from_page(*doc, 0);
    // Makes sure that the inherited F1 really has ranges, as otherwise finding them gone after the
    // build would prove nothing.
    ASSERT_EQ(maps.codespaces.count("F1"), 1u);
    maps.build(*doc, "<< /Font << /F1 10 0 R /F2 11 0 R >> >>");
    EXPECT_EQ(maps.code_bytes["F1"], 1);
    EXPECT_TRUE(maps.codespaces["F1"]->empty());  // no ranges of the inherited composite font
    // The subset tag ABCDEF+ is removed from the name.
    EXPECT_EQ(maps.metrics["F1"].base_font, "Arial-ItalicMT");
    // /Ascent 700 is in thousandths of the font size, hence 0.7, and the width 250 of code 32
    // becomes 0.25 in the same way.
    EXPECT_FLOAT_EQ(maps.metrics["F1"].ascent, 0.7f);
    EXPECT_FLOAT_EQ(maps.widths["F1"]->listed().at(32), 0.25f);
    EXPECT_EQ(maps.code_bytes["F2"], 2);
    EXPECT_EQ(*maps.codespaces["F2"], (std::vector<CorCodeSpaceRange>{{2, 0, 0xFFFF}}));
    EXPECT_EQ(maps.metrics["F2"].wmode, 1);
    // F2 is object 11, and caches are keyed by object number, so the form gets the cached map
    // itself and not a copy.
    EXPECT_EQ(maps.unicode["F2"].get(), doc->font_unicode_cache[11].get());
    EXPECT_FALSE(maps.unicode["F2"]->empty());  // Adobe-Japan1 through Identity-V
}

// Whoever meets a font first, page or form, the caches end up the same.
TEST(FontMapsForms, SameValuesWhoeverMeetsTheFontFirst) {
    const std::string resources = "<< /Font 20 0 R >>";
    std::map<int, std::string> objects = kFonts;
    objects[20] = "<< /A 10 0 R /B 11 0 R /C 13 0 R >>";

    // Two documents with the same content are needed because each has its own caches: here the
    // form is built first, and in the second one the page is.
    auto form_first = one_page_doc("<< /A 10 0 R /B 11 0 R /C 13 0 R >>", objects);
    Maps form_a;
    form_a.build(*form_first, resources);
    Maps page_a;
    page_a.from_page(*form_first, 0);

    auto page_first = one_page_doc("<< /A 10 0 R /B 11 0 R /C 13 0 R >>", objects);
    Maps page_b;
    page_b.from_page(*page_first, 0);
    Maps form_b;
    form_b.build(*page_first, resources);

    for (const char* name : {"A", "B", "C"}) {
        // Across documents the maps are different objects, so they are compared by value. Pointer
        // checks make sense just within one document.
        EXPECT_EQ(*form_a.unicode[name], *page_b.unicode[name]) << name;
        EXPECT_EQ(form_a.widths[name]->all(), page_b.widths[name]->all()) << name;
        EXPECT_EQ(form_a.code_bytes[name], page_b.code_bytes[name]) << name;
        EXPECT_EQ(form_a.matrices[name], page_b.matrices[name]) << name;
        EXPECT_EQ(form_a.metrics[name], page_b.metrics[name]) << name;
        // Within one document the form and the page share the very same maps.
        EXPECT_EQ(form_a.widths[name].get(), page_a.widths[name].get()) << name;
        EXPECT_EQ(form_b.unicode[name].get(), page_b.unicode[name].get()) << name;
    }
    EXPECT_EQ(page_a.codespaces.count("A"), 0u);  // the page map keeps simple fonts out
    EXPECT_EQ(*form_first->font_w2_cache[11], *page_first->font_w2_cache[11]);
    EXPECT_TRUE(form_a.metrics["A"].italic);
    // The italic style is also marked in the width map, under a key of its own beside the
    // character codes, so code that walks the listed widths has to expect such keys.
    EXPECT_EQ(form_a.widths["A"]->listed().count(kWidthKeyItalic), 1u);
    // /Widths starts at code 65, so code 66 gets 600, which the font matrix scales by 0.001 to
    // 0.6.
    EXPECT_FLOAT_EQ(form_a.widths["C"]->listed().at(66), 0.6f);
    // This font has no descriptor, so the ascent comes from the top of /FontBBox: 800 times 0.001.
    EXPECT_FLOAT_EQ(form_a.metrics["C"].ascent, 0.8f);
}

// A font whose Unicode map is cached but whose other values are not gets its own values computed.
TEST(FontMapsForms, PartlyCachedFontGetsItsMissingValues) {
    auto doc = one_page_doc("<< /F1 10 0 R >>", kFonts);
    auto seeded = std::make_shared<const FontUnicodeMap>(FontUnicodeMap{{1, {0x41}}});
    // Just the Unicode cache knows object 11 now. A build that took this hit as proof that the
    // other values are cached too would leave F1 with those of the inherited simple font.
    doc->font_unicode_cache[11] = seeded;
    Maps maps;
    maps.from_page(*doc, 0);  // inherited F1: the simple font
    maps.build(*doc, "<< /Font << /F1 11 0 R >> >>");
    EXPECT_EQ(maps.unicode["F1"].get(), seeded.get());
    EXPECT_EQ(maps.code_bytes["F1"], 2);
    EXPECT_EQ(maps.metrics["F1"].wmode, 1);
    // From /DW 1000 of the descendant font. Code 32 was listed for the inherited font, so its
    // absence below shows that the width map was replaced and not merged.
    EXPECT_FLOAT_EQ(maps.widths["F1"]->listed().at(kWidthKeyDefault), 1.0f);
    EXPECT_EQ(maps.widths["F1"]->all().count(32), 0u);
    // The computed widths are also stored, so the next lookup of object 11 finds them.
    EXPECT_EQ(doc->font_width_cache.count(11), 1u);
}

}  // namespace
