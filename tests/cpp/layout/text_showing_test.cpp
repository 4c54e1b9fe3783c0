#include "layout/text_showing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "interpreter_fixture.h"
#include "layout/codespace_index.h"

namespace CorExtract {
namespace {

using testing::PageMaps;
using testing::run_content;

TEST(TextShowing, CodesFromCodespaceRangesAndByteCounts) {
    PageMaps maps;
    maps.add_font("F1", 0.5f, {{0x41, {'A'}}, {0x8140, {0x4E00}}});
    maps.code_bytes["F1"] = 2;
    maps.codespaces["F1"] = std::make_shared<const std::vector<CorCodeSpaceRange>>(
        std::vector<CorCodeSpaceRange>{{1, 0x00, 0x80}, {2, 0x8140, 0xFEFE}});
    EXPECT_EQ(run_content("BT /F1 10 Tf <418140> Tj ET", maps).cps(), U"A\u4E00");
    // A byte that no range takes is a one-byte code of its own.
    EXPECT_EQ(run_content("BT /F1 10 Tf <FF41> Tj ET", maps).cps(), U"\u00FFA");
    // Bytes that begin a two-byte range without falling in it are one code of two bytes, as the
    // renderers read them: the A after them is where they draw it, one glyph on.
    const auto partial = run_content("BT /F1 10 Tf <41813041> Tj ET", maps);
    ASSERT_EQ(partial.chars.size(), 3u);
    EXPECT_NEAR(partial.chars.back().origin[0], 10.0f, 1e-4);

    PageMaps two;
    two.add_font("F2");
    two.code_bytes["F2"] = 2;
    // Without ranges, an odd byte count leaves a last code of one byte.
    EXPECT_EQ(run_content("BT /F2 10 Tf <004142> Tj ET", two).cps(), U"AB");
}

TEST(TextShowing, CodespaceIndexAnswersLikeTheRangeList) {
    const std::vector<CorCodeSpaceRange> ranges{{1, 0x00, 0x80}, {2, 0x8140, 0x9FFC}, {2, 0x8000, 0x8100},
                                                {2, 0xE040, 0xFCFC}, {2, 0x9000, 0x9001}, {3, 5, 4}, {7, 0, 1}};
    const CodespaceIndex index(ranges);
    EXPECT_EQ(index.max_nbytes(), 7);
    for (const auto& [first, length] : std::vector<std::pair<uint8_t, int>>{
             {0x00, 0}, {0x7F, 0}, {0x80, 2}, {0x81, 2}, {0x9F, 2}, {0xA0, 0}, {0xE0, 2}, {0xFC, 2}, {0xFD, 0}})
        EXPECT_EQ(index.partial_length(first), length) << int(first);
    for (int k = 1; k <= 4; ++k) {
        for (uint32_t v : {0u, 0x80u, 0x81u, 0x7FFFu, 0x8000u, 0x8100u, 0x8101u, 0x8140u, 0x9000u, 0x9FFCu,
                           0x9FFDu, 0xE03Fu, 0xE040u, 0xFCFCu, 0xFCFDu, 4u, 5u}) {
            bool want = false;
            for (const auto& r : ranges)
                if (r.nbytes == k && r.low <= v && v <= r.high) want = true;
            EXPECT_EQ(index.contains(k, v), want) << k << " " << v;
        }
    }
}

TEST(TextShowing, ManyCodespaceRangesStayFast) {
    // A CMap may list a million ranges; every glyph must not walk them all.
    std::vector<CorCodeSpaceRange> ranges;
    for (uint32_t i = 0; i < 1000000; ++i) ranges.push_back({2, 0x1000 + i * 2, 0x1000 + i * 2});
    PageMaps maps;
    maps.add_font("F1");
    maps.code_bytes["F1"] = 2;
    maps.codespaces["F1"] = std::make_shared<const std::vector<CorCodeSpaceRange>>(std::move(ranges));
    std::string content = "BT ";
    for (int i = 0; i < 2000; ++i) content += "/F1 10 Tf <1000100110021004FFFF> Tj ";
    content += "ET";
    // 0x1000, 0x1002 and 0x1004 are two-byte codes; 10 01 and FF FF fall outside every range, and
    // their first bytes begin two-byte ranges: each is one code too, five glyphs per string.
    const auto out = run_content(content, maps);
    EXPECT_EQ(out.chars.size(), 2000u * 5);
}

TEST(TextShowing, PenAdvanceWithSpacingAndScaling) {
    struct Case {
        const char* setup;
        const char* shown;
        int code_bytes;
        float want_x;  // origin of the last glyph
    } cases[] = {
        // w 0.5 at size 10: 5 per glyph; Tc 1, Tw 2 on the space, Tz 50 halves everything.
        {"1 Tc 2 Tw", "<412042>", 1, 5 + 1 + 5 + 1 + 2 + 1},
        {"1 Tc 2 Tw 50 Tz", "<412042>", 1, (5 + 1 + 5 + 1 + 2) * 0.5f + 1},
        // Word spacing is for the one-byte code 32 only: the two-byte code 0x0020 gets none.
        {"2 Tw", "<004100200042>", 2, 5 + 5 + 1},
        {"2 Tw", "<412142>", 1, 5 + 5 + 1},
    };
    for (const auto& c : cases) {
        PageMaps maps;
        maps.add_font("F1", 0.5f);
        maps.code_bytes["F1"] = c.code_bytes;
        const std::string content = std::string("BT /F1 10 Tf ") + c.setup + " 1 0 Td " + c.shown + " Tj ET";
        const auto out = run_content(content, maps);
        ASSERT_FALSE(out.chars.empty()) << content;
        EXPECT_NEAR(out.chars.back().origin[0], c.want_x, 1e-4) << content;
    }
}

TEST(TextShowing, WidthsWithoutWidthMap) {
    PageMaps maps;  // no maps at all: 0.33 em for the space, 0.55 for everything else
    const auto out = run_content("BT /X 10 Tf (a b) Tj ET", maps);
    ASSERT_EQ(out.chars.size(), 3u);
    EXPECT_NEAR(out.chars[1].origin[0], 5.5f, 1e-4);
    EXPECT_NEAR(out.chars[2].origin[0], 5.5f + 3.3f, 1e-4);
    EXPECT_EQ(out.font_of(out.chars[0]), "X");
    EXPECT_FLOAT_EQ(out.chars[0].size, 10.0f);
}

TEST(TextShowing, UnicodeMappingRules) {
    struct Case {
        std::vector<int> mapped;  // what code 0x41 maps to; empty for no entry
        std::u32string want;
    } cases[] = {
        {{}, U"A"},
        {{9}, U" "},
        {{0x96}, U"\u2013"},
        {{0x81}, U"\u0081"},
        {{0x66, 0x01}, U"A"},
        {{0xD800}, U"A"},
        {{0x66, 0x110000, 0x69}, U"fi"},
        {{0x66, 0x69}, U"fi"},
        {{0x20}, U" "},
        {{0}, U"A"},
        {{0x1F}, U"A"},
        {{0x9F}, U"\u0178"},
        {{0xA0, 0x10FFFF}, U"\u00A0\U0010FFFF"},
        {{0x66, 0x0A, 0x69}, U"f i"},
    };
    for (const auto& c : cases) {
        PageMaps maps;
        FontUnicodeMap u{{0x42, {'B'}}};
        if (!c.mapped.empty()) u[0x41] = c.mapped;
        maps.add_font("F1", 0.5f, u);
        EXPECT_EQ(run_content("BT /F1 10 Tf (A) Tj ET", maps).cps(), c.want);
        // Cleaned and plain mappings in one string do not leak into each other.
        EXPECT_EQ(run_content("BT /F1 10 Tf (ABA) Tj ET", maps).cps(), c.want + U"B" + c.want);
    }
    // Without a unicode map the code is the code point, but a control code is no text: it
    // shows as the replacement character, while TAB still reads as white space.
    PageMaps bare;
    bare.add_font("F1");
    const auto out = run_content("BT /F1 10 Tf <41030109001F> Tj ET", bare);
    EXPECT_EQ(out.cps(), std::u32string(U"A\uFFFD\uFFFD\u0009\uFFFD\uFFFD"));
}

TEST(TextShowing, ClippedGlyphsStillAdvance) {
    PageMaps maps;
    maps.add_font("F1", 0.5f);
    const Rect clip{0, 0, 612, 792};
    // The first glyph at x 612 lies outside; the pen still moves 5 for it; Td back inside.
    const auto out = run_content("BT /F1 10 Tf 612 100 Td (AB) Tj -20 0 Td (C) Tj ET", maps, &clip);
    ASSERT_EQ(out.cps(), U"C");
    EXPECT_NEAR(out.chars[0].origin[0], 592.0f, 1e-3);
    const auto at_edge = run_content("BT /F1 10 Tf 607 100 Td (AB) Tj ET", maps, &clip);
    EXPECT_EQ(at_edge.cps(), U"A");
    // Without a clip nothing is culled.
    EXPECT_EQ(run_content("BT /F1 10 Tf 612 100 Td (AB) Tj ET", maps).cps(), U"AB");
}

// The culling rule spelled out: the glyph's box from the pen along the writing direction for
// `width` em, ascent above and descent below, lies wholly on the far side of an edge of the clip.
bool box_outside_clip(const GraphicsState& gs, const PdfMatrix& m, float width) {
    const float s = std::sqrt(std::fabs(m[0] * m[3] - m[1] * m[2]));
    if (!(s > 0.0f)) return false;
    const bool vertical = gs.text.wmode != 0;
    float ux = vertical ? -m[2] : m[0], uy = vertical ? -m[3] : m[1];
    const float len = std::sqrt(ux * ux + uy * uy);
    if (!(len > 0.0f)) return false;
    ux /= len;
    uy /= len;
    const float p1x = m[4] + width * (vertical ? m[2] : m[0]), p1y = m[5] + width * (vertical ? m[3] : m[1]);
    const float asc = (std::isfinite(gs.ascent) && gs.ascent > 0.01f) ? gs.ascent : 0.8f;
    const float desc = (std::isfinite(gs.descent) && gs.descent < -0.01f) ? -gs.descent : 0.2f;
    const float xs[4] = {m[4] - asc * s * uy, p1x - asc * s * uy, m[4] + desc * s * uy, p1x + desc * s * uy};
    const float ys[4] = {m[5] + asc * s * ux, p1y + asc * s * ux, m[5] - desc * s * ux, p1y - desc * s * ux};
    for (int i = 0; i < 4; ++i)
        if (std::isnan(xs[i]) || std::isnan(ys[i])) return false;
    return *std::max_element(xs, xs + 4) <= gs.clip.x0 || *std::max_element(ys, ys + 4) <= gs.clip.y0 ||
           *std::min_element(xs, xs + 4) >= gs.clip.x1 || *std::min_element(ys, ys + 4) >= gs.clip.y1;
}

TEST(TextShowing, CullingAgreesWithTheGlyphBoxNearEveryEdge) {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f), near(-30.0f, 30.0f);
    const float scales[] = {0.01f, 1.0f, 12.0f, 300.0f, 1e5f};
    const float offsets[] = {0.0f, 1e4f, -3e6f};
    const float metrics[] = {0.8f, 1.7f, 0.0f, std::numeric_limits<float>::quiet_NaN()};
    GraphicsState gs;
    gs.clip_active = true;
    size_t culled = 0, kept = 0;
    for (int n = 0; n < 200000; ++n) {
        const float scale = scales[n % 5], offset = offsets[(n / 5) % 3];
        gs.clip = Rect{offset, offset, offset + 50.0f * scale, offset + 70.0f * scale};
        gs.text.wmode = (n / 15) % 2;
        gs.ascent = metrics[(n / 30) % 4];
        gs.descent = -metrics[(n / 120) % 4];
        // Upright, rotated, sheared and degenerate matrices, with the pen near one of the edges.
        PdfMatrix m{scale * unit(rng), scale * unit(rng), scale * unit(rng), scale * unit(rng), 0.0f, 0.0f};
        if (n % 7 == 0) m = {scale, 0.0f, 0.0f, scale, 0.0f, 0.0f};
        if (n % 11 == 0) m[1] = m[2] = 0.0f;
        if (n % 101 == 0) m[3] = 0.0f;
        const bool at_x = rng() % 2 == 0;
        const float edge_x = (rng() % 2 ? gs.clip.x0 : gs.clip.x1), edge_y = (rng() % 2 ? gs.clip.y0 : gs.clip.y1);
        // Now and then exactly on the edge, where a glyph drawn away from the clip is outside.
        const float off_edge = n % 3 == 0 ? 0.0f : near(rng) * scale * 0.1f;
        m[4] = at_x ? edge_x + off_edge : offset + 25.0f * scale + near(rng) * scale;
        m[5] = at_x ? offset + 35.0f * scale + near(rng) * scale : edge_y + off_edge;
        const float width = (n % 13 == 0) ? -unit(rng) * 3.0f : std::fabs(unit(rng)) * 2.0f;
        const bool want = box_outside_clip(gs, m, width);
        ASSERT_EQ(glyph_outside_clip(gs, m, width), want) << n;
        (want ? culled : kept)++;
    }
    // Both answers came up often enough for the comparison to mean something.
    EXPECT_GT(culled, 20000u);
    EXPECT_GT(kept, 20000u);
    gs.clip_active = false;
    EXPECT_FALSE(glyph_outside_clip(gs, {10, 0, 0, 10, -1e6f, -1e6f}, 1.0f));
}

TEST(TextShowing, BidiFlagCarriesThroughNeutrals) {
    PageMaps maps;
    maps.add_font("F1", 0.5f, {{1, {0x0627}}, {2, {0x0644}}, {3, {' '}}, {4, {'a'}}, {5, {'1'}}});
    const auto out = run_content("BT /F1 10 Tf <0102030403> Tj ET BT <05> Tj ET", maps);
    ASSERT_EQ(out.chars.size(), 6u);
    const int want[] = {1, 1, 1, 0, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out.chars[i].bidi & 1, want[i]) << i;
}

TEST(TextShowing, ColourFollowsRenderMode) {
    PageMaps maps;
    maps.add_font("F1");
    for (int mode = 0; mode < 8; ++mode) {
        const auto out = run_content("BT 1 0 0 rg 0 0 1 RG /F1 10 Tf " + std::to_string(mode) + " Tr (A) Tj ET", maps);
        ASSERT_EQ(out.chars.size(), 1u) << mode;
        EXPECT_EQ(out.chars[0].color, (mode == 1 || mode == 5) ? 0x0000FFu : 0xFF0000u) << mode;
    }
}

// Maps of one two-byte font "V" that writes vertically.
PageMaps vertical_font_maps() {
    PageMaps maps;
    maps.add_font("V");
    maps.code_bytes["V"] = 2;
    CorFontVerticalMetrics vm;
    vm.wmode = 1;
    maps.vertical["V"] = vm;
    return maps;
}

TEST(TextShowing, VerticalModeUsesW2AndNoWordSpacing) {
    PageMaps maps = vertical_font_maps();
    FontW2Map w2;
    w2[0x20] = {-1.0f, 0.5f, 0.88f};
    w2[-1] = {-0.5f, 0.25f, 0.5f};
    maps.w2["V"] = std::make_shared<const FontW2Map>(w2);
    // Code 0x20 moves the pen 10 down, less Tc 1 and without Tw; the next glyph takes the -1
    // entry's step, and stands half its width (0.5 em, the default) left of the pen, as without
    // it. Each glyph's box hangs from the pen (its origin, top-left), one em across centred on the
    // glyph as drawn from vx left of the pen, and covers |w1y| em: character spacing moves the
    // pen, not the box.
    const auto out = run_content("BT /V 10 Tf 3 Tw 1 Tc 100 500 Td <00200041> Tj ET", maps);
    ASSERT_EQ(out.chars.size(), 2u);
    EXPECT_NEAR(out.chars[0].origin[0], 100 - 5.0f - 2.5f, 1e-3);
    EXPECT_NEAR(out.chars[0].origin[1], 500, 1e-3);
    EXPECT_NEAR(out.chars[0].quad[kQuadLrY], 490, 1e-3);
    EXPECT_NEAR(out.chars[1].origin[0], 100 - 5.0f, 1e-3);
    EXPECT_NEAR(out.chars[1].origin[1], 491, 1e-3);
    EXPECT_NEAR(out.chars[1].quad[kQuadLrY], 486, 1e-3);
}

// Text showing and placement together: a column of vertical glyphs, with the default metrics
// and with W2 entries, reads as one line whose boxes step down from the pen.
TEST(TextShowing, VerticalColumnIsOneLine) {
    for (const bool with_w2 : {false, true}) {
        SCOPED_TRACE(with_w2);
        PageMaps maps = vertical_font_maps();
        if (with_w2) maps.w2["V"] = std::make_shared<const FontW2Map>(FontW2Map{{-1, {-0.9f, 0.4f, 0.8f}}});
        const float step = with_w2 ? 10.8f : 12.0f;
        CorTextExtractor ex;
        ex.begin_page(612.0f, 792.0f);
        const std::string content = "BT /V 12 Tf 100 700 Td <300130023003> Tj ET";
        const std::vector<uint8_t> bytes(content.begin(), content.end());
        CorPdfInterpreter::run(bytes, ex, maps.unicode, maps.widths, maps.code_bytes, maps.codespaces, maps.matrices,
                               maps.vertical, maps.w2, maps.color_spaces, maps.forms, maps.images, nullptr, 0, nullptr);
        const CorPage page = ex.finish_page();
        ASSERT_EQ(page.blocks.size(), 1u);
        ASSERT_EQ(page.blocks[0].lines.size(), 1u);
        const CorLine& line = page.blocks[0].lines[0];
        ASSERT_EQ(line.chars.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(line.chars[i].quad[kQuadLlY], 700 - step * static_cast<float>(i), 1e-3);
            EXPECT_NEAR(line.chars[i].quad[kQuadLrY], 700 - step * static_cast<float>(i + 1), 1e-3);
        }
    }
}

TEST(TextShowing, ActualTextAlignment) {
    PageMaps maps;
    maps.add_font("F1", 0.5f);
    struct Case {
        const char* actual;  // ActualText literal
        const char* shown;
        std::u32string want;
    } cases[] = {
        {"(fi)", "(fi)", U"fi"},
        {"<FEFFFB01>", "(fi)", U"\uFB01"},  // the glyphs beyond the ActualText show nothing
        {"(abbc)", "(ac)", U"abbc"},
        {"(xyz)", "(ab)", U"xyz"},     // the surplus z waits and is placed at EMC
        {"(a)", "(abc)", U"a"},
        {"(ac)", "(abc)", U"ac"},
    };
    for (const auto& c : cases) {
        const std::string content =
            std::string("BT /F1 10 Tf /Span << /ActualText ") + c.actual + " >> BDC " + c.shown + " Tj EMC ET";
        EXPECT_EQ(run_content(content, maps).cps(), c.want) << content;
    }
}

TEST(TextShowing, ActualTextSurplusSitsAtTheEndOfTheMiddle) {
    PageMaps maps;
    maps.add_font("F1", 0.5f);
    const auto out = run_content("BT /F1 10 Tf 100 100 Td /Span << /ActualText (abbc) >> BDC (ac) Tj EMC ET", maps);
    ASSERT_EQ(out.cps(), U"abbc");
    EXPECT_NEAR(out.chars[0].origin[0], 100, 1e-3);
    EXPECT_NEAR(out.chars[3].origin[0], 105, 1e-3);  // the suffix glyph keeps its place
}

TEST(TextShowing, HostileNumbersDoNotCrash) {
    PageMaps maps;
    maps.add_font("F1", 0.5f);
    const std::string huge(400, '9');
    for (const std::string& setup : std::vector<std::string>{huge + " Tc", huge + " 0 0 " + huge + " 0 0 cm", "0 Tz", "-" + huge + " Tz",
                                     huge + " 0 0 1 0 0 Tm", "0 0 0 0 0 0 Tm"}) {
        const Rect clip{0, 0, 612, 792};
        const std::string content = "BT /F1 " + huge + " Tf " + setup + " (AB) Tj [(A) " + huge + " (B)] TJ ET";
        run_content(content, maps, &clip);
        run_content(content, maps);
    }
}

}  // namespace
}  // namespace CorExtract
