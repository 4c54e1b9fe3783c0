/*
 * Checks how ActualText is decoded, found among the operands of a marked-content operator, and put
 * in place of the glyphs shown. The first two tests call the decoder and the property list reader
 * directly. The MarkedContent tests up to the last run whole content streams through run_content,
 * with the font from letter_maps, and compare the characters that arrive; the last one drives
 * PendingActualText alone.
 */
#include "layout/marked_content.h"

#include <gtest/gtest.h>

#include <string>

#include "interpreter_fixture.h"

namespace CorExtract {
namespace {

using testing::PageMaps;
using testing::run_content;

std::vector<uint8_t> raw(std::initializer_list<int> bytes) {
    std::vector<uint8_t> out;
    for (int b : bytes) out.push_back(static_cast<uint8_t>(b));
    return out;
}

// The first two bytes choose the reading: FE FF is big-endian UTF-16, FF FE little-endian, and
// anything else is one byte a character. The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
// 0x1F600. Line and paragraph separators become 0x0A, the five single bytes 81, 8D, 8F, 90 and 9D
// become bullets, and a lone FE is too short for a mark and stands for itself.
TEST(ActualTextBytes, Decoding) {
    struct Case {
        std::vector<uint8_t> in;
        std::vector<int> want;
    } cases[] = {
        {raw({0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00}), {0x1F600}},
        {raw({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE, 0x41, 0x00}), {0x1F600, 'A'}},
        {raw({0xFE, 0xFF, 0x41}), {}},
        {raw({0xFE, 0xFF, 0x00, 0x41, 0x00}), {'A'}},                 // odd last byte ignored
        {raw({0xFE, 0xFF, 0x00, 0x00, 0xD8, 0x00, 0x00, 0x42}), {'B'}},  // NUL skipped, lone surrogate dropped
        {raw({0xFE, 0xFF, 0x20, 0x28, 0x20, 0x29}), {0x0A, 0x0A}},
        {raw({0x93, 0x94}), {0x201C, 0x201D}},
        {raw({0x81, 0x8D, 0x8F, 0x90, 0x9D}), {0x2022, 0x2022, 0x2022, 0x2022, 0x2022}},
        {raw({0x0A, 0x00, 0x41}), {0x0A, 'A'}},
        {raw({0xE9}), {0xE9}},
        {raw({0xFE}), {0xFE}},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_actual_text_bytes(c.in), c.want);
}

// Only a key at the top level of the dictionary counts, not one inside a string, an array or a
// nested dictionary, and its value must be a string. With two dictionaries the later operand wins,
// unless its text is empty: then the earlier one is used, as in the case that gives "low".
TEST(ActualTextBytes, PropertyListReading) {
    auto dict = [](const std::string& text) {
        ContentToken t;
        t.kind = kTokenDict;
        t.dict_text = text;
        return t;
    };
    ContentToken name;
    name.kind = kTokenName;
    name.name = "Span";
    struct Case {
        std::vector<ContentToken> operands;
        std::vector<int> want;
    } cases[] = {
        {{name, dict("<< /ActualText (ab) >>")}, {'a', 'b'}},
        {{name, dict("<</Alt(/ActualText (no))/ActualText<FEFF0063>>>")}, {'c'}},
        {{name, dict("<< /X << /ActualText (in) >> /K [/ActualText (arr)] /ActualText (out) >>")}, {'o', 'u', 't'}},
        {{name, dict("% lead\n<< /MCID 3 /ActualText /NotAString >>")}, {}},
        {{name, dict("/ActualText (not a dictionary)")}, {}},
        {{dict("<< /ActualText (low) >>"), dict("<< /ActualText () >>")}, {'l', 'o', 'w'}},
        {{dict("<< /ActualText (low) >>"), dict("<< /ActualText (top) >>")}, {'t', 'o', 'p'}},
        {{name, name}, {}},
        {{dict("<< /ActualText")}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_actual_text(c.operands), c.want);
}

PageMaps letter_maps() {
    PageMaps maps;
    maps.add_font("F1", 0.5f);
    // This replaces the width map add_font made with one that also has an entry of its own for
    // each code from 'A' to 'z', at the same width as the default.
    FontWidthMap w;
    w[kWidthKeyDefault] = 0.5f;
    for (int c = 'A'; c <= 'z'; ++c) w[c] = 0.5f;
    maps.widths["F1"] = std::make_shared<const FontWidths>(w);
    return maps;
}

// A sequence without glyphs still gives its text at EMC, and DP gives its text at once, since it
// opens nothing to replace. A nested BMC without text leaves the outer text in force for its
// glyphs. MP ignores the dictionary, and an EMC with nothing open has no effect.
TEST(MarkedContent, OperatorSequences) {
    const PageMaps maps = letter_maps();
    struct Case {
        const char* content;
        std::u32string want;
    } cases[] = {
        {"/Span << /ActualText (Hello) >> BDC (Hello) Tj EMC", U"Hello"},
        {"/Span << /ActualText (Hello) >> BDC EMC (X) Tj", U"HelloX"},
        // The outer text is placed when the inner sequence opens, before its glyphs.
        {"/A << /ActualText (out) >> BDC /B << /ActualText (in) >> BDC (x) Tj EMC EMC", U"outin"},
        {"/A << /ActualText (ab) >> BDC /P BMC (ab) Tj EMC EMC", U"ab"},
        {"/A << /ActualText (ab) >> DP (c) Tj", U"abc"},
        {"/P /Props BDC (x) Tj EMC", U"x"},
        {"EMC EMC (x) Tj", U"x"},
        {"/A << /ActualText (tail) >> BDC (ta) Tj", U"tail"},  // flushed at the end of the stream
        {"/A << /ActualText (x) >> MP (y) Tj EMC", U"y"},
    };
    for (const auto& c : cases) {
        const std::string content = std::string("BT /F1 10 Tf 100 100 Td ") + c.content + " ET";
        EXPECT_EQ(run_content(content, maps).cps(), c.want) << c.content;
    }
}

TEST(MarkedContent, EmissionPlacesAtTheTextPositionWithoutMovingIt) {
    const PageMaps maps = letter_maps();
    const auto out = run_content("BT /F1 10 Tf 2 Tc 100 200 Td /S << /ActualText (AB) >> BDC EMC (C) Tj ET", maps);
    // An ASSERT, because the checks below index three characters and would read past the end if
    // fewer came.
    ASSERT_EQ(out.cps(), U"ABC");
    EXPECT_NEAR(out.chars[0].origin[0], 100, 1e-3);
    EXPECT_NEAR(out.chars[1].origin[0], 107, 1e-3);  // 0.5 em * 10 + Tc 2
    EXPECT_NEAR(out.chars[2].origin[0], 100, 1e-3);  // the text matrix did not move
    EXPECT_NEAR(out.chars[0].origin[1], 200, 1e-3);
}

TEST(MarkedContent, ClippedEmissionIsDropped) {
    const PageMaps maps = letter_maps();
    const Rect clip{0, 0, 612, 792};
    // The text starts at x = 700, right of the clip edge at 612, so AB is dropped. The second Td
    // moves the line start to 700 - 650 = 50, inside the clip, where C is kept.
    const auto out =
        run_content("BT /F1 10 Tf 700 100 Td /S << /ActualText (AB) >> BDC EMC -650 0 Td (C) Tj EMC ET", maps, &clip);
    EXPECT_EQ(out.cps(), U"C");
}

TEST(MarkedContent, DeepNestingIsBounded) {
    const PageMaps maps = letter_maps();
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "/P BMC ";
    deep += "/A << /ActualText (z) >> BDC (y) Tj EMC ";
    for (int i = 0; i < 5000; ++i) deep += "EMC ";
    const auto out = run_content("BT /F1 10 Tf " + deep + "(after) Tj ET", maps);
    // The sequence opened beyond the bound carries no ActualText; nesting stays balanced.
    EXPECT_EQ(out.cps(), U"yafter");

    // The same sequence under 100 levels does replace y with z, so the bound on nesting must lie
    // above 100 levels and at or below 5000.
    std::string shallow;
    for (int i = 0; i < 100; ++i) shallow += "/P BMC ";
    shallow += "/A << /ActualText (z) >> BDC (y) Tj EMC ";
    for (int i = 0; i < 100; ++i) shallow += "EMC ";
    EXPECT_EQ(run_content("BT /F1 10 Tf " + shallow + "ET", maps).cps(), U"z");
}

TEST(MarkedContent, LongActualTextConsumedGlyphByGlyph) {
    const PageMaps maps = letter_maps();
    // 200000 one-glyph strings each eat one code point of a 200000-letter ActualText.
    std::string content = "BT /F1 10 Tf /S << /ActualText (" + std::string(200000, 'a') + "b) >> BDC ";
    for (int i = 0; i < 200000; ++i) content += "(a)Tj ";
    content += "EMC ET";
    const auto out = run_content(content, maps);
    // The glyphs use up the 200000 letters a, and the b left over is placed at EMC, which makes
    // 200001. Moving the remaining text forward for each glyph would cost about 200000 * 200000 /
    // 2 = 2 * 10^10 moves.
    ASSERT_EQ(out.chars.size(), 200001u);
    EXPECT_EQ(out.chars.back().cp, 'b');
}

TEST(MarkedContent, PendingTextDropsItsPrefix) {
    PendingActualText t({1, 2, 3, 4, 5});
    // Indexes and size count from what is left: after one is dropped, t[0] is 2, and after two
    // more only 4 and 5 remain.
    t.drop_front(1);
    EXPECT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0], 2);
    t.drop_front(2);  // compacts past the half
    EXPECT_EQ(t.size(), 2u);
    EXPECT_EQ(t[1], 5);
    EXPECT_EQ(t.take(), (std::vector<int>{4, 5}));
    EXPECT_TRUE(t.empty());
    // Dropping more than is left must be harmless, here on a text that take() has already emptied.
    t.drop_front(3);
    EXPECT_TRUE(t.empty());
}

}  // namespace
}  // namespace CorExtract
