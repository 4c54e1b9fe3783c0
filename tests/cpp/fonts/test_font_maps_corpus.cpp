// Font maps of real documents from the shared corpus (skipped when it is absent).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "document/dict_text.h"

#include "font_maps_fixture.h"
#include "font_maps_snapshot.h"

using namespace CorExtract;
using namespace font_maps_test;

namespace {

// The result carries no leading slash, which is why the tests below compare with "TrueType" and
// not "/TrueType".
std::string parse_name_after_key_for_test(const std::string& dict) { return parse_name_after_key(dict, "/Subtype"); }

// What the tests need to know about one font, gathered from the separate page maps, which are
// keyed by name, so that a predicate can look at all of it together.
struct FontView {
    std::string base;
    FontUnicodeMap unicode;
    FontWidthMap widths;
    int code_bytes = 0;
    CorFontVerticalMetrics metrics;
    std::string subtype;
};

// Every font of every page, by object number; every map has an entry for every font name.
std::map<int, FontView> all_fonts(const std::string& file) {
    auto doc = CorPdfDocument::open(corpus_dir() + "/pdfs/" + file);
    EXPECT_TRUE(doc) << file;
    std::map<int, FontView> fonts;
    // A fatal gtest assertion cannot be used in a function that returns a value, so a failed open
    // is reported above and ends here with an empty map.
    if (!doc) return fonts;
    for (int p = 0; p < doc->count_pages(); ++p) {
        PageFontMaps maps = page_font_maps(*doc, p);
        for (const auto& [name, num] : doc->get_page_font_name_to_id(p)) {
            // Checked before the reads below, since operator[] would quietly add a default entry
            // for a missing name. Codespaces are not in the list because simple fonts have none.
            EXPECT_TRUE(maps.unicode.count(name) && maps.widths.count(name) && maps.code_bytes.count(name) &&
                        maps.matrices.count(name) && maps.metrics.count(name))
                << file << " page " << p << " " << name;
            // Keyed by object number, so a font used on several pages appears once and holds the
            // values from the last page that names it.
            FontView& v = fonts[num];
            v.base = maps.metrics[name].base_font;
            v.unicode = maps.unicode[name];
            v.widths = maps.widths[name];
            v.code_bytes = maps.code_bytes[name];
            v.metrics = maps.metrics[name];
            v.subtype = parse_name_after_key_for_test(doc->read_obj(num).dict);
        }
    }
    return fonts;
}

class CorpusFonts : public ::testing::Test {
protected:
    // Skipping in SetUp keeps the test body from running at all, so no test tries to open a file
    // that is not there. The manifest stands for the whole corpus.
    void SetUp() override {
        if (!std::filesystem::exists(corpus_dir() + "/MANIFEST.tsv")) GTEST_SKIP() << "corpus not present";
    }
};

// An empty map gives false, so a document that did not open also fails the tests that expect a
// match.
bool any_font(const std::map<int, FontView>& fonts, const std::function<bool(const FontView&)>& pred) {
    for (const auto& [num, f] : fonts)
        if (pred(f)) return true;
    return false;
}

TEST_F(CorpusFonts, TexComputerModernWithoutToUnicode) {
    auto fonts = all_fonts("biblatex__03-localization-keys-biber.pdf");
    ASSERT_FALSE(fonts.empty());
    // Without this flag the loop would pass even if each font were skipped by the name filter.
    bool seen = false;
    for (const auto& [num, f] : fonts) {
        // The name is lowered first, so the filter finds both upper and lower case spellings of
        // these font names.
        std::string lower = to_lower_ascii(f.base);
        if (lower.find("cmr") == std::string::npos && lower.find("sfrm") == std::string::npos) continue;
        seen = true;
        EXPECT_EQ(text_of(f.unicode, 'A'), std::vector<int>{'A'}) << f.base;
        // Widths are in units of the font size, so these bounds stand for 500 and 1000 in the
        // thousandths that PDF width arrays use.
        EXPECT_GT(width_of(f.widths, 'A'), 0.5f) << f.base;
        EXPECT_LT(width_of(f.widths, 'A'), 1.0f) << f.base;
        EXPECT_EQ(f.code_bytes, 1);
        EXPECT_TRUE(f.metrics.serif);
    }
    EXPECT_TRUE(seen);
    // Math symbols come from the font's own code table.
    for (const auto& [num, f] : fonts)
        if (to_lower_ascii(f.base).find("cmsy") != std::string::npos) EXPECT_EQ(text_of(f.unicode, 0), std::vector<int>{0x2212});
}

TEST_F(CorpusFonts, OfficeTrueTypeSubsetsWithDifferences) {
    auto fonts = all_fonts("opf__050734.pdf");
    // One font must meet all three conditions. Separate checks could each be met by a different
    // font.
    EXPECT_TRUE(any_font(fonts, [](const FontView& f) {
        return f.subtype == "TrueType" && width_of(f.widths, 'e') > 0.3f && text_of(f.unicode, 'e') == std::vector<int>{'e'};
    }));
}

TEST_F(CorpusFonts, StandardFontsWithoutPrograms) {
    auto fonts = all_fonts("pdf20ex__Simple_PDF_2.0_file.pdf");
    ASSERT_FALSE(fonts.empty());
    // Here every font must have a usable width and ascent, while for the second document below it
    // is enough that one font has the width.
    for (const auto& [num, f] : fonts) {
        EXPECT_GT(width_of(f.widths, 'a'), 0.3f) << f.base;
        EXPECT_GT(f.metrics.ascent, 0.5f);
    }
    auto no_widths = all_fonts("pdf20ex__pdf20-utf8-test.pdf");
    EXPECT_TRUE(any_font(no_widths, [](const FontView& f) { return width_of(f.widths, 'a') > 0.3f; }));
}

TEST_F(CorpusFonts, Type3Fonts) {
    auto fonts = all_fonts("pdfjs__issue12705.pdf");
    // Expects a default width of exactly zero, so that codes the font does not list do not move
    // the text. The key is counted first because at() throws when it is absent.
    EXPECT_TRUE(any_font(fonts, [](const FontView& f) {
        return f.subtype == "Type3" && f.widths.count(kWidthKeyDefault) && f.widths.at(kWidthKeyDefault) == 0.0f;
    }));
}

TEST_F(CorpusFonts, CompositeAndVerticalFonts) {
    auto japan = all_fonts("pdfjs__issue6286.pdf");
    EXPECT_TRUE(any_font(japan, [](const FontView& f) { return f.subtype == "Type0" && f.code_bytes >= 2; }));
    auto vertical = all_fonts("pdfjs__issue6387.pdf");
    // In PDF, writing mode 1 is vertical, so at least one font has to be recognised as such.
    EXPECT_TRUE(any_font(vertical, [](const FontView& f) { return f.metrics.wmode == 1; }));
}

}  // namespace
