#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editing/redact/content_rewriter.h"
#include "fonts/font_widths.h"
#include "layout/form_xobject.h"

using namespace corvane;

namespace {

const Matrix6 kIdentity{1, 0, 0, 1, 0, 0};

// Font F1: every glyph half an em wide, the default ascent and descent.
RedactFontMaps half_em_fonts() {
    RedactFontMaps fonts;
    fonts.widths["F1"] = std::make_shared<const CorExtract::FontWidths>(CorExtract::FontWidthMap{{-1, 0.5f}});
    fonts.code_bytes["F1"] = 1;
    return fonts;
}

std::string rewrite(const std::string& content, const std::vector<RedactRect>& zones = {},
                    const CorExtract::FormXObjectMap* forms = nullptr, RewrittenForms* rewritten = nullptr) {
    return rewrite_content_stream(std::vector<uint8_t>(content.begin(), content.end()), kIdentity, zones,
                                  half_em_fonts(), forms, rewritten, 0);
}

// Glyph i of "Hello" at 12 pt from x = 100 spans 100 + 6 i .. 100 + 6 (i + 1), y 697.6 .. 709.6.
RedactRect glyph_zone(int i) { return RedactRect{100 + 6.0f * i + 2, 700, 100 + 6.0f * i + 4, 705}; }

}  // namespace

TEST(RedactRewriter, WritesEveryOperatorBackOnItsOwnLine) {
    EXPECT_EQ(rewrite(""), "");
    EXPECT_EQ(rewrite("q 1 0 0 1 50 50 cm Q"), " q\n 1 0 0 1 50 50 cm\n Q\n");
    EXPECT_EQ(rewrite("BT /F1 12 Tf 100 700 Td (Hello) Tj ET"),
              "BT\n /F1 12 Tf\n 100 700 Td\n[<48656C6C6F>] TJ\nET\n");
    EXPECT_EQ(rewrite("(ab) Tj"), "[<6162>] TJ\n");
    EXPECT_EQ(rewrite("Q Q q"), " Q\n Q\n q\n");
    EXPECT_EQ(rewrite("1 0 0 1 0 0"), "");               // operands without an operator vanish
    EXPECT_EQ(rewrite("q ] ) Q"), " q\n Q\n");            // stray delimiters vanish
    // Numbers are copied as written, not through a float.
    EXPECT_EQ(rewrite("0.1 w /GS0 gs"), " 0.1 w\n /GS0 gs\n");
    EXPECT_EQ(rewrite("[(a) 9223372036854775807] TJ -.5 +2. Tc"), "[<61> 9223372036854775807] TJ\n -.5 +2. Tc\n");
}

TEST(RedactRewriter, RemovedGlyphsBecomeAdjustmentsOfTheirAdvance) {
    const std::string text = "BT /F1 12 Tf 100 700 Td (Hello) Tj ET";
    EXPECT_EQ(rewrite(text, {glyph_zone(1)}), "BT\n /F1 12 Tf\n 100 700 Td\n[<48> -500 <6C6C6F>] TJ\nET\n");
    EXPECT_EQ(rewrite(text, {RedactRect{0, 0, 612, 792}}), "BT\n /F1 12 Tf\n 100 700 Td\n[-2500] TJ\nET\n");
    EXPECT_EQ(rewrite(text, {glyph_zone(0), glyph_zone(4)}),
              "BT\n /F1 12 Tf\n 100 700 Td\n[-500 <656C6C> -500] TJ\nET\n");
    // Only the outer tenths of the first two glyphs (100..106 and 106..112): nothing goes.
    EXPECT_EQ(rewrite(text, {RedactRect{105.5f, 690, 106.5f, 720}}),
              "BT\n /F1 12 Tf\n 100 700 Td\n[<48656C6C6F>] TJ\nET\n");
    EXPECT_EQ(rewrite(text, {RedactRect{100, 709.0f, 200, 720}}),
              "BT\n /F1 12 Tf\n 100 700 Td\n[<48656C6C6F>] TJ\nET\n");
}

TEST(RedactRewriter, SpacingAndScaleEnterTheAdjustment) {
    // Tc 1 and Tw 2 at 10 pt: the removed space is 0.5 + (1 + 2) / 10 em wide.
    std::string out = rewrite("BT /F1 10 Tf 1 Tc 2 Tw 0 0 Td (a b) Tj ET", {RedactRect{6.5f, 0, 7.5f, 5}});
    EXPECT_NE(out.find("[<61> -800 <62>] TJ"), std::string::npos) << out;
    // A TJ number moves the text matrix: with -1000 before it the glyph at 6..12 is the second one.
    out = rewrite("BT /F1 12 Tf [(A) -1000 (B)] TJ ET", {RedactRect{20, 0, 22, 5}});
    EXPECT_NE(out.find("[<41> -1000 -500] TJ"), std::string::npos) << out;
    // Horizontal scale 50: glyphs are 3 pt apart.
    out = rewrite("BT /F1 12 Tf 50 Tz (AB) Tj ET", {RedactRect{4, 0, 5, 5}});
    EXPECT_NE(out.find("[<41> -500] TJ"), std::string::npos) << out;
}

TEST(RedactRewriter, MatricesAndStateStack) {
    // cm scales by 2: the second glyph (6..12 in text space) lies at 12..24 on the page.
    std::string out = rewrite("q 2 0 0 2 0 0 cm BT /F1 12 Tf (AB) Tj ET Q", {RedactRect{17, 1, 19, 2}});
    EXPECT_NE(out.find("[<41> -500] TJ"), std::string::npos) << out;
    // The scale is gone after Q.
    out = rewrite("q 2 0 0 2 0 0 cm Q BT /F1 12 Tf (AB) Tj ET", {RedactRect{17, 1, 19, 2}});
    EXPECT_NE(out.find("[<4142>] TJ"), std::string::npos) << out;
    // Tm, then T* after TL moves down one line.
    out = rewrite("BT /F1 12 Tf 1 0 0 1 0 100 Tm 14 TL T* (A) Tj ET", {RedactRect{2, 86, 4, 88}});
    EXPECT_NE(out.find("T*\n[-500] TJ"), std::string::npos) << out;
    // TD sets the leading too.
    out = rewrite("BT /F1 12 Tf 0 100 Td 0 -20 TD T* (A) Tj ET", {RedactRect{2, 62, 4, 64}});
    EXPECT_NE(out.find("[-500] TJ"), std::string::npos) << out;
}

TEST(RedactRewriter, QuoteOperators) {
    std::string out = rewrite("BT /F1 12 Tf 0 100 Td 10 TL (A) ' ET");
    EXPECT_EQ(out, "BT\n /F1 12 Tf\n 0 100 Td\n 10 TL\nT*\n[<41>] TJ\nET\n");
    out = rewrite("BT /F1 12 Tf 2 1 (A) \" ET");
    EXPECT_EQ(out, "BT\n /F1 12 Tf\n 2 Tw\n 1 Tc\nT*\n[<41>] TJ\nET\n");
    // A quote whose every glyph goes still writes the adjustment, so text after it stays put.
    out = rewrite("BT /F1 12 Tf 0 100 Td 10 TL (A) ' (B) Tj ET", {RedactRect{2, 92, 4, 94}});
    EXPECT_NE(out.find("T*\n[-500] TJ\n[<42>] TJ"), std::string::npos) << out;
    EXPECT_EQ(rewrite("(A) '"), "T*\n[<41>] TJ\n");
    EXPECT_EQ(rewrite("1 (A) \""), " 1<41> \"\n");
}

TEST(RedactRewriter, InlineImagesAreCopiedByteForByte) {
    std::string image = "BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x02xEI \x03 EI BT /F1 12 Tf (A) Tj ET";
    std::string out = rewrite(image);
    EXPECT_EQ(out.rfind("BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x02xEI \x03 EI\nBT\n", 0), 0u) << out;
    EXPECT_NE(out.find("[<41>] TJ"), std::string::npos);
    EXPECT_EQ(rewrite("q BI /W 1 ID \x01\x02"), " q\n BI /W 1 ID \x01\x02\n");
    EXPECT_EQ(rewrite("BI /W 1"), "BI /W 1\n");
    // ASCII85 data holds "EI" run into more data: the image goes on to the "EI" that stands alone.
    image = "BI /W 1 /H 1 /F /A85 ID 9jqo\rEIG^9jqo~> EI BT /F1 12 Tf (A) Tj ET";
    out = rewrite(image);
    EXPECT_EQ(out.rfind("BI /W 1 /H 1 /F /A85 ID 9jqo\rEIG^9jqo~> EI\nBT\n", 0), 0u) << out;
}

TEST(RedactRewriter, FormsAreRewrittenIntoTheMap) {
    auto form_content = [](const std::string& s) { return std::make_shared<const std::vector<uint8_t>>(s.begin(), s.end()); };
    CorExtract::FormXObjectMap forms;
    CorExtract::CorFormXObject form;
    form.content = form_content("BT /F1 12 Tf (AB) Tj ET");
    form.matrix = {1, 0, 0, 1, 100, 0};
    form.object_number = 7;
    forms["Fm0"] = form;

    RewrittenForms rewritten;
    // Painted twice, each placement losing another glyph: each is painted from a copy of its own.
    std::string out = rewrite("/Fm0 Do q 1 0 0 1 0 50 cm /Fm0 Do Q", {RedactRect{102, 1, 104, 2}, RedactRect{108, 51, 110, 52}},
                              &forms, &rewritten);
    EXPECT_EQ(out, " /Rd1 Do\n q\n 1 0 0 1 0 50 cm\n /Rd2 Do\n Q\n");
    ASSERT_EQ(rewritten.copies.size(), 2u);
    const PlacementCopy& first = rewritten.copies.begin()->second;
    const PlacementCopy& second = std::next(rewritten.copies.begin())->second;
    EXPECT_EQ(first.source, 7);
    EXPECT_EQ(std::string(first.data.begin(), first.data.end()), "BT\n /F1 12 Tf\n[-500 <42>] TJ\nET\n");
    EXPECT_EQ(std::string(second.data.begin(), second.data.end()), "BT\n /F1 12 Tf\n[<41> -500] TJ\nET\n");
    // A placement that loses nothing paints the input's form.
    RewrittenForms untouched;
    EXPECT_EQ(rewrite("/Fm0 Do", {RedactRect{0, 300, 5, 305}}, &forms, &untouched), " /Fm0 Do\n");
    EXPECT_TRUE(untouched.copies.empty());

    // A form painting itself is painted again at each level (the reader does not clip it to its
    // box): no rewrite keeps every level in place, so a page with zones is refused, and one
    // without is written back as it was.
    CorExtract::FormXObjectMap self_forms;
    CorExtract::CorFormXObject self;
    self.content = form_content("/Me Do");
    self.object_number = 9;
    self.has_bbox = true;
    self.bbox = RedactRect{0, 0, 10, 10};
    self.matrix = {1, 0, 0, 1, 100, 100};
    self_forms["Me"] = self;
    RewrittenForms self_rewritten;
    EXPECT_THROW(rewrite("/Me Do", {RedactRect{0, 0, 5, 5}}, &self_forms, &self_rewritten), RedactRefused);
    EXPECT_EQ(rewrite("/Me Do", {}, &self_forms, &self_rewritten), " /Me Do\n");
    EXPECT_TRUE(self_rewritten.copies.empty());

    // Forms painting each other: A paints B, which paints A 50 up.
    CorExtract::FormXObjectMap cycle;
    CorExtract::CorFormXObject a, b;
    a.content = form_content("BT /F1 12 Tf (AB) Tj ET /B Do");
    a.object_number = 20;
    b.content = form_content("q 1 0 0 1 0 50 cm BT /F1 12 Tf (AB) Tj ET /A Do Q");
    b.object_number = 21;
    cycle["A"] = a;
    cycle["B"] = b;
    RewrittenForms cycle_copies;
    EXPECT_THROW(rewrite("/A Do", {RedactRect{2, 51, 4, 52}}, &cycle, &cycle_copies), RedactRefused);
    EXPECT_EQ(rewrite("/A Do", {}, &cycle, &cycle_copies), " /A Do\n");

    // Unknown form, no forms map: written back.
    EXPECT_EQ(rewrite("/Nope Do", {}, &forms, &rewritten), " /Nope Do\n");
    EXPECT_EQ(rewrite("/Fm0 Do"), " /Fm0 Do\n");
}

TEST(RedactRewriter, MultiByteCodesFollowTheCodespaces) {
    RedactFontMaps fonts;
    fonts.widths["C"] =
        std::make_shared<const CorExtract::FontWidths>(CorExtract::FontWidthMap{{0x0102, 1.0f}, {0x41, 0.5f}});
    fonts.code_bytes["C"] = 2;
    fonts.codespaces["C"] = std::make_shared<const std::vector<CorExtract::CorCodeSpaceRange>>(
        std::vector<CorExtract::CorCodeSpaceRange>{{1, 0x00, 0x7F}, {2, 0x8000, 0xFFFF}});
    // Bytes 41 | 81 02 | 41: the two-byte code 0x8102 has no width and the font no default, so
    // it takes the reader's default of 0.55 em, 6..12.6 at 12 pt; removing it leaves the A on
    // either side.
    CorExtract::GraphicsState gs;
    CorExtract::select_font(gs, fonts.resources(), "C", 12.0f);
    auto segments = split_tj_string({0x41, 0x81, 0x02, 0x41}, gs, {RedactRect{8, 1, 9, 2}});
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0].bytes, (std::vector<uint8_t>{0x41}));
    EXPECT_TRUE(segments[1].is_number);
    EXPECT_FLOAT_EQ(segments[1].number, -550.0f);
    EXPECT_EQ(segments[2].bytes, (std::vector<uint8_t>{0x41}));
    EXPECT_FLOAT_EQ(gs.text.tm[4], 18.6f);
}

TEST(RedactRewriter, FormsPaintingEachOtherOftenStayBounded) {
    // Eight distinct forms, each painting the next twenty times: 20^8 placements if nothing bounds
    // the walk. A form naming itself is not entered inside itself. A long string operand in every
    // form (written back, so rewritten forms stay long) spends the budget in few placements.
    CorExtract::FormXObjectMap forms;
    for (int i = 0; i < 9; ++i) {
        std::string content = "BT /F1 12 Tf (AB) Tj ET (" + std::string(size_t{1} << 20, 'x') + ") Tx ";
        for (int k = 0; k < 20; ++k) content += "/L" + std::to_string(i + 1) + " Do /L" + std::to_string(i) + " Do ";
        CorExtract::CorFormXObject form;
        form.content = std::make_shared<const std::vector<uint8_t>>(content.begin(), content.end());
        form.object_number = 100 + i;
        forms["L" + std::to_string(i)] = form;
    }
    RewrittenForms rewritten;
    // Under a zone the page is refused; without zones nothing needs following.
    EXPECT_THROW(rewrite("/L0 Do", {RedactRect{0, 0, 5, 5}}, &forms, &rewritten), RedactRefused);
    EXPECT_EQ(rewrite("/L0 Do", {}, &forms, &rewritten), " /L0 Do\n");
    EXPECT_TRUE(rewritten.copies.empty());
}

TEST(RedactRewriter, OperandsAndSavedStatesAreBounded) {
    std::string many;
    for (int i = 0; i < 5000; ++i) many += "1 ";
    std::string out = rewrite(many + "w");
    size_t written = 0;
    for (char c : out) written += c == '1';
    EXPECT_LE(written, kMaxRedactOperands);
    EXPECT_GE(written, kMaxRedactOperands / 2);

    // Past the save bound a q saves nothing and its Q restores nothing: the scale set inside the
    // deepest levels survives only until the Q that matches a saved q.
    std::string deep;
    for (size_t i = 0; i < kMaxRedactSaveDepth + 10; ++i) deep += "q ";
    deep += "2 0 0 2 0 0 cm ";
    for (int i = 0; i < 10; ++i) deep += "Q ";
    deep += "BT /F1 12 Tf (AB) Tj ET";
    out = rewrite(deep, {RedactRect{17, 1, 19, 2}});
    EXPECT_NE(out.find("[<41> -500] TJ"), std::string::npos);
    deep += " Q BT /F1 12 Tf (AB) Tj ET";
    out = rewrite(deep, {RedactRect{17, 1, 19, 2}});
    EXPECT_NE(out.find("[<4142>] TJ"), std::string::npos);
}

TEST(RedactRewriter, VerticalFontsAdvanceDownAndAdjustUpward) {
    RedactFontMaps fonts;
    fonts.widths["V"] = std::make_shared<const CorExtract::FontWidths>(CorExtract::FontWidthMap{{-1, 1.0f}});
    fonts.code_bytes["V"] = 1;
    CorExtract::CorFontVerticalMetrics vertical;
    vertical.wmode = 1;
    fonts.vertical_metrics["V"] = vertical;
    auto rewrite_v = [&](const std::string& s, const std::vector<RedactRect>& zones) {
        return rewrite_content_stream(std::vector<uint8_t>(s.begin(), s.end()), kIdentity, zones, fonts, nullptr,
                                      nullptr, 0);
    };
    // At 10 pt from (100, 700): glyph i spans x 95..105 and y 700 - 10 i - 10 .. 700 - 10 i,
    // hanging from the pen as the page reader places it.
    // Removing the second leaves +1000: a positive TJ number moves vertical text down one em.
    EXPECT_NE(rewrite_v("BT /V 10 Tf 1 0 0 1 100 700 Tm (ABC) Tj ET", {RedactRect{99, 684, 101, 686}})
                  .find("[<41> 1000 <43>] TJ"),
              std::string::npos);
    // A TJ number moves along the second row: after 1000 the B stands where the C stood above.
    EXPECT_NE(rewrite_v("BT /V 10 Tf 1 0 0 1 100 700 Tm [(A) 1000 (B)] TJ ET", {RedactRect{99, 674, 101, 676}})
                  .find("[<41> 1000 1000] TJ"),
              std::string::npos);
    // With W2 metrics the advance and the position vector come from there.
    auto w2 = std::make_shared<CorExtract::FontW2Map>();
    (*w2)[0x42] = CorExtract::CorW2Metrics{-2.0f, 0.5f, 0.88f};
    fonts.w2["V"] = w2;
    EXPECT_NE(rewrite_v("BT /V 10 Tf 1 0 0 1 100 700 Tm (ABC) Tj ET", {RedactRect{99, 674, 101, 676}})
                  .find("[<41> 2000 <43>] TJ"),
              std::string::npos);
}

TEST(RedactRewriter, TextShownOutsideTextObjectsIsRedactedWhereItStands) {
    // After ET the text matrix stays where the last show left it; readers draw the next show there.
    const std::string text = "BT /F1 12 Tf 100 700 Td (A) Tj ET (Hello) Tj [(B)] TJ";
    std::string out = rewrite(text, {RedactRect{114, 700, 116, 705}});  // Hello starts at 106: its e
    EXPECT_NE(out.find("ET\n[<48> -500 <6C6C6F>] TJ\n[<42>] TJ\n"), std::string::npos) << out;
}

TEST(RedactRewriter, MirroredFontTakesTheSpacingBackWithItsSign) {
    // At -12 pt in a mirrored matrix with Tc 3, each glyph advances (0.5 * -12 + 3) = -3 in text
    // space, drawn 3 pt to the right. The adjustment for a removed glyph must be that advance:
    // -(0.5 + 3 / -12) * 1000 = -250, so the kept glyph after it does not move.
    RedactFontMaps fonts = half_em_fonts();
    CorExtract::GraphicsState gs;
    CorExtract::select_font(gs, fonts.resources(), "F1", -12.0f);
    gs.text.char_spacing = 3;
    gs.text.tm = Matrix6{-1, 0, 0, -1, 300, 700};
    auto segments = split_tj_string({'A', 'B'}, gs, {RedactRect{298, 703, 302, 708}});
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_TRUE(segments[0].is_number);
    EXPECT_FLOAT_EQ(segments[0].number, -250.0f);
    EXPECT_EQ(segments[1].bytes, (std::vector<uint8_t>{'B'}));
    // A TJ number n moves by -n / 1000 * size: 250 at -12 pt is the 3 pt the glyph took.
    EXPECT_FLOAT_EQ(gs.text.tm[4], 306.0f);
}

TEST(RedactRewriter, GlyphBoxesOfTallFontMetricsStayWithinOneEm) {
    // Descriptor metrics 1.005 / -0.21 are 1.215 em: at 10 pt the box of a glyph would reach into
    // the boxes of a 12 pt line 10.92 pt above. Scaled to one em it stops short of them.
    RedactFontMaps fonts = half_em_fonts();
    CorExtract::CorFontVerticalMetrics tall;
    tall.ascent = 1.005f;
    tall.descent = -0.21f;
    fonts.vertical_metrics["F1"] = tall;
    auto shown = [&](const std::vector<RedactRect>& zones) {
        std::string s = "BT /F1 10 Tf 100 700 Td (A) Tj ET";
        return rewrite_content_stream(std::vector<uint8_t>(s.begin(), s.end()), kIdentity, zones, fonts, nullptr,
                                      nullptr, 0);
    };
    // A 12 pt line 10.92 pt above, its reader's boxes reaching 0.21 em below its baseline.
    EXPECT_NE(shown({RedactRect{100, 708.7f, 105, 725}}).find("[<41>] TJ"), std::string::npos);
    EXPECT_NE(shown({RedactRect{100, 700, 105, 705}}).find("[-500] TJ"), std::string::npos);
}

TEST(RedactRewriter, OverlapRatioCountsTheShareOfTheGlyphBox) {
    const RedactRect glyph{0, 0, 10, 10};
    struct Case {
        RedactRect zone;
        float ratio;
        bool removed;
    };
    const Case cases[] = {
        {{0, 0, 4, 10}, 0.0f, true},    {{0, 0, 4, 10}, 0.39f, true},  {{0, 0, 4, 10}, 0.4f, true},
        {{0, 0, 4, 10}, 0.41f, false},
        {{0, 0, 0.5f, 10}, 0.0f, false},  // only the outer tenth
        // Reaching the ratio is enough: at 1.0 a glyph wholly inside goes, one cut by the zone stays.
        {{-5, -5, 15, 15}, 0.99f, true}, {{-5, -5, 15, 15}, 1.0f, true}, {{-5, -5, 15, 9}, 1.0f, false},
        {{10, 0, 20, 10}, 0.01f, false},  // edge only
    };
    for (const Case& c : cases) {
        EXPECT_EQ(glyph_in_zones(glyph, {c.zone}, c.ratio), c.removed) << c.zone.x1 << " " << c.ratio;
    }
    // Two zones each holding 30 %: neither alone exceeds 0.5.
    EXPECT_FALSE(glyph_in_zones(glyph, {RedactRect{0, 0, 3, 10}, RedactRect{7, 0, 10, 10}}, 0.5f));
}

namespace {

struct Marked {
    std::string out;
    RedactStats stats;
};

Marked rewrite_marked(const std::string& content, const std::vector<RedactRect>& zones,
                      const std::map<std::string, std::string>& named = {},
                      const CorExtract::FormXObjectMap* forms = nullptr) {
    PropertyListLookup lookup = [&named](int, const std::string& name) {
        auto it = named.find(name);
        return it == named.end() ? std::string() : it->second;
    };
    Marked m;
    RedactOptions options;
    options.stats = &m.stats;
    options.properties = &lookup;
    RewrittenForms rewritten;
    m.out = rewrite_content_stream(std::vector<uint8_t>(content.begin(), content.end()), kIdentity, zones,
                                   half_em_fonts(), forms, &rewritten, 0, options);
    for (const auto& [num, copy] : rewritten.copies) m.out += std::string(copy.data.begin(), copy.data.end());
    return m;
}

}  // namespace

TEST(RedactRewriter, MarkedContentThatLostGlyphsLosesItsReplacementText) {
    const std::string page =
        "BT /F1 12 Tf 100 700 Td /Span <</ActualText (Hello) /MCID 3 /Alt (x) /E (y) /Lang (en)>> BDC (Hello) Tj EMC "
        "/Span <</ActualText (Kept)>> BDC (Kept) Tj EMC ET";
    Marked m = rewrite_marked(page, {glyph_zone(1)});
    EXPECT_NE(m.out.find(" /Span << /MCID 3 /Lang (en) >> BDC\n"), std::string::npos) << m.out;
    EXPECT_EQ(m.out.find("(Hello)"), std::string::npos);
    EXPECT_EQ(m.out.find("(x)"), std::string::npos);
    EXPECT_EQ(m.out.find("(y)"), std::string::npos);
    EXPECT_NE(m.out.find("<</ActualText (Kept)>>"), std::string::npos);
    EXPECT_EQ(m.stats.lost_mcids, (std::set<std::pair<int, int>>{{0, 3}}));
    EXPECT_EQ(m.stats.scanned_text_ops, 2u);
    EXPECT_EQ(m.stats.removed_text_ops, 1u);

    // Nothing removed: the stream is written back as before.
    EXPECT_NE(rewrite_marked(page, {}).out.find("<</ActualText (Hello) /MCID 3"), std::string::npos);
}

TEST(RedactRewriter, EnclosingNamedAndUnclosedSequencesLoseTheirTextToo) {
    // The outer sequence encloses the lost glyph through the inner one; an escaped key is the
    // same key; a named list is written inline without the text and without references (a shared
    // list may still serve other sequences, so it is not changed where it stands).
    const std::map<std::string, std::string> named{{"P0", "<< /ActualText (Named) /OC 5 0 R /Lang (de) >>"}};
    Marked m = rewrite_marked(
        "/Outer <</Actual#54ext (Outer)>> BDC /Art /P0 BDC BT /F1 12 Tf 100 700 Td (Hello) Tj ET EMC EMC "
        "/Open <</Alt (Unclosed)>> BDC BT /F1 12 Tf 100 700 Td (Hello) Tj ET",
        {glyph_zone(1)}, named);
    EXPECT_NE(m.out.find(" /Outer << >> BDC\n /Art << /Lang (de) >> BDC\n"), std::string::npos) << m.out;
    EXPECT_NE(m.out.find(" /Open << >> BDC\n"), std::string::npos) << m.out;
    EXPECT_EQ(m.out.find("Named"), std::string::npos);
    EXPECT_EQ(m.out.find("Unclosed"), std::string::npos);

    // A form that loses glyphs inside a page sequence: the page's sequence loses its text.
    CorExtract::FormXObjectMap forms;
    CorExtract::CorFormXObject form;
    const std::string fc = "BT /F1 12 Tf 100 700 Td /P <</MCID 0>> BDC (Hello) Tj EMC ET";
    form.content = std::make_shared<const std::vector<uint8_t>>(fc.begin(), fc.end());
    form.object_number = 7;
    forms["Fm0"] = form;
    m = rewrite_marked("/Figure <</Alt (Picture)>> BDC /Fm0 Do EMC", {glyph_zone(1)}, {}, &forms);
    EXPECT_NE(m.out.find(" /Figure << >> BDC\n /Rd1 Do\n EMC\n"), std::string::npos) << m.out;
    EXPECT_EQ(m.stats.lost_mcids, (std::set<std::pair<int, int>>{{7, 0}}));
}

TEST(RedactRewriter, SequencesNestedPastTheBoundDropTheirTextAtOnce) {
    std::string deep;
    for (size_t i = 0; i < kMaxRedactSaveDepth + 5; ++i) deep += "/S <</ActualText (T" + std::to_string(i) + ")>> BDC ";
    deep += "BT /F1 12 Tf 100 700 Td (Hello) Tj ET";
    Marked m = rewrite_marked(deep, {glyph_zone(1)});
    EXPECT_EQ(m.out.find("ActualText"), std::string::npos);
    m = rewrite_marked(deep, {});
    EXPECT_NE(m.out.find("(T0)"), std::string::npos);
    EXPECT_EQ(m.out.find("(T" + std::to_string(kMaxRedactSaveDepth + 4) + ")"), std::string::npos);
}
