#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>

#include "layout/cor_text_extractor.h"
#include "placement_helpers.h"

namespace CorExtract {
namespace {

using testing::Glyph;
using testing::put;
using testing::utf8_of;
using testing::write;

CorTextExtractor fresh() {
    CorTextExtractor ex;
    ex.begin_page(600, 800);
    return ex;
}

TEST(FinishPage, HebrewInEitherDrawingOrderComesOutInReadingOrder) {
    // Logical order with the pen moving leftwards, and visual order drawn left to right.
    CorTextExtractor logical = fresh();
    put(logical, {0x5D0, 100, 100, 0.5f, 10, "F", 0, 1});
    put(logical, {0x5D1, 95, 100, 0.5f, 10, "F", 0, 1});
    put(logical, {0x5D2, 90, 100, 0.5f, 10, "F", 0, 1});
    CorTextExtractor visual = fresh();
    put(visual, {0x5D2, 90, 100, 0.5f, 10, "F", 0, 1});
    put(visual, {0x5D1, 95, 100, 0.5f, 10, "F", 0, 1});
    put(visual, {0x5D0, 100, 100, 0.5f, 10, "F", 0, 1});
    for (CorTextExtractor* ex : {&logical, &visual}) {
        CorPage page = ex->finish_page();
        ASSERT_EQ(page.blocks.size(), 1u);
        const CorLine& line = page.blocks[0].lines[0];
        EXPECT_EQ(utf8_of(line), "\u05D0\u05D1\u05D2");
        for (const CorChar& ch : line.chars) EXPECT_EQ(ch.bidi, 1);
        EXPECT_FLOAT_EQ(line.bbox.x0, 90);
        EXPECT_FLOAT_EQ(line.bbox.x1, 105);
    }
}

// A glyph with two code points (lam-alef, from a ligature or from the font's map) keeps them in
// their logical order, whichever way the line was drawn.
TEST(FinishPage, CodePointsOfOneGlyphKeepTheirOrder) {
    const int32_t seen = 0x633, lam = 0x644, alef = 0x627, meem = 0x645;
    for (const bool pen_leftwards : {false, true}) {
        SCOPED_TRACE(pen_leftwards);
        CorTextExtractor ex = fresh();
        const auto meem_glyph = [&] { put(ex, {meem, 100, 100, 1.0f, 10, "F", 0, 1}); };
        const auto lam_alef = [&] {
            put(ex, {lam, 110, 100, 1.0f, 10, "F", 0, 1});
            put(ex, {alef, 110, 100, 0.0f, 10, "F", 0, 1, false});
        };
        const auto seen_glyph = [&] { put(ex, {seen, 120, 100, 1.0f, 10, "F", 0, 1}); };
        if (pen_leftwards) {
            seen_glyph();
            lam_alef();
            meem_glyph();
        } else {
            meem_glyph();
            lam_alef();
            seen_glyph();
        }
        CorPage page = ex.finish_page();
        ASSERT_EQ(page.blocks.size(), 1u);
        ASSERT_EQ(page.blocks[0].lines.size(), 1u);
        EXPECT_EQ(utf8_of(page.blocks[0].lines[0]), "\u0633\u0644\u0627\u0645");
    }
}

// Hebrew set in pieces that each start left of what was drawn before: a word, "12", then "34"
// half an em further left, then another word; one line in reading order. A piece far away or
// on another baseline is not taken in, and neither is Latin text drawn the same way.
TEST(FinishPage, RightToLeftPiecesOnOneBaselineJoin) {
    CorTextExtractor ex = fresh();
    put(ex, {0x5D1, 200, 100, 0.5f, 10, "F", 0, 1});
    put(ex, {0x5D0, 205, 100, 0.5f, 10, "F", 0, 1});
    write(ex, U"12", 190, 100);
    write(ex, U"34", 175, 100);  // 0.5 em gap: a synthetic space
    put(ex, {0x5D3, 165, 100, 0.5f, 10, "F", 0, 1});
    put(ex, {0x5D2, 170, 100, 0.5f, 10, "F", 0, 1});
    put(ex, {0x5D4, 100, 100, 0.5f, 10, "F", 0, 1});  // far to the left
    put(ex, {0x5D5, 200, 88, 0.5f, 10, "F", 0, 1});   // the next line
    write(ex, U"cd", 400, 50);
    write(ex, U"ab", 390, 50);
    CorPage page = ex.finish_page();
    std::vector<std::string> lines;
    for (const CorBlock& b : page.blocks)
        for (const CorLine& l : b.lines) lines.push_back(utf8_of(l));
    EXPECT_EQ(lines, (std::vector<std::string>{"\u05D0\u05D112 34\u05D2\u05D3", "\u05D4", "\u05D5", "cd", "ab"}));
}

// Glyphs sort by their middle: a glyph kerned partly over another sorts to the side it mostly
// lies on. A space drawn first and taken back under the letter drawn after it leaves no gap and
// is no word space.
TEST(FinishPage, GlyphsKernedOverOthersSortByTheirMiddle) {
    struct Case { float space_x; const char* text; } cases[] = {
        {100.0f, "\u05E0\u05D4"},     // the space lies under the he
        {97.0f, "\u05E0\u05D4 "},     // mostly left of it: a space after the word
        {106.5f, "\u05E0 \u05D4"},    // its middle beyond the he: between the letters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.space_x);
        CorTextExtractor ex = fresh();
        put(ex, {' ', c.space_x, 100, 0.35f, 10, "F", 0, 0});
        put(ex, {0x5D4, 99.9f, 100, 0.76f, 10, "F", 0, 1});
        put(ex, {0x5E0, 107.5f, 100, 0.45f, 10, "F", 0, 1});
        CorPage page = ex.finish_page();
        ASSERT_EQ(page.blocks.size(), 1u);
        EXPECT_EQ(utf8_of(page.blocks[0].lines[0]), c.text);
    }
}

TEST(FinishPage, MixedLineIsSortedByPositionThenReordered) {
    CorTextExtractor ex = fresh();
    // "ab " then a Hebrew word drawn leftwards at the right end of the line.
    write(ex, U"ab ", 100, 100);
    put(ex, {0x5D1, 125, 100, 0.5f, 10, "F", 0, 1});
    put(ex, {0x5D0, 120, 100, 0.5f, 10, "F", 0, 1});
    CorPage page = ex.finish_page();
    ASSERT_EQ(page.blocks.size(), 1u);
    const CorLine& line = page.blocks[0].lines[0];
    EXPECT_EQ(utf8_of(line), "ab \u05D1\u05D0");  // bet was drawn first: reading order
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(line.chars[i].bidi % 2, 0);
    for (size_t i = 3; i < 5; ++i) EXPECT_EQ(line.chars[i].bidi, 1);
}

TEST(FinishPage, ArabicIndicDigitsMarkedVisualAreReversedNotSorted) {
    CorTextExtractor ex = fresh();
    // Digits of class AN, marked right-to-left by the interpreter, drawn left to right.
    put(ex, {0x661, 100, 100, 0.5f, 10, "F", 0, 1});
    put(ex, {0x662, 105, 100, 0.5f, 10, "F", 0, 1});
    put(ex, {0x663, 110, 100, 0.5f, 10, "F", 0, 1});
    put(ex, {'x', 115, 100});
    CorPage page = ex.finish_page();
    const CorLine& line = page.blocks[0].lines[0];
    // The first digit keeps value 1; the run of 3s (second and third) is reversed in place.
    ASSERT_EQ(line.chars.size(), 4u);
    EXPECT_EQ(line.chars[0].cp, 0x661);
    EXPECT_EQ(line.chars[1].cp, 0x663);
    EXPECT_EQ(line.chars[2].cp, 0x662);
    EXPECT_EQ(line.chars[1].bidi, 3);
    EXPECT_EQ(line.chars[3].cp, 'x');
}

TEST(FinishPage, BoxesAreRecomputedFromTheQuads) {
    CorTextExtractor ex = fresh();
    write(ex, U"ab", 100, 500);
    write(ex, U"cd", 100, 488);
    ex.blocks[0].lines[0].bbox = Rect{0, 0, 1, 1};  // stale
    CorPage page = ex.finish_page();
    const CorBlock& b = page.blocks[0];
    EXPECT_FLOAT_EQ(b.lines[0].bbox.x0, 100);
    EXPECT_FLOAT_EQ(b.lines[0].bbox.y0, 498);
    EXPECT_FLOAT_EQ(b.lines[0].bbox.x1, 110);
    EXPECT_FLOAT_EQ(b.lines[0].bbox.y1, 508);
    EXPECT_FLOAT_EQ(b.bbox.y0, 486);
    EXPECT_FLOAT_EQ(b.bbox.y1, 508);
    EXPECT_FLOAT_EQ(page.page_box.x1, 600);
    EXPECT_FLOAT_EQ(page.page_box.y1, 800);
}

// A line's box is the min and max of its corners taken one after another, to the bit: with
// values that are not numbers (passed over, unless first), infinities and zeros of either sign
// (the first of equal values stays).
TEST(FinishPage, LineBoxTakesTheCornersInOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {-1.0f, 0.0f, -0.0f, 1.0f, 2.5f, nan, inf, -inf};
    std::mt19937 rng(29);
    const auto bits = [](float v) { return std::bit_cast<uint32_t>(v); };
    for (int round = 0; round < 2000; ++round) {
        CorLine line;
        line.dir = {1.0f, 0.0f};
        const size_t n = 1 + rng() % 4;
        // Most lines without a value that is not a number, as pages hold them.
        const size_t choices = round % 2 == 0 ? 5 : std::size(values);
        for (size_t i = 0; i < n; ++i) {
            CorChar ch;
            ch.cp = 'a';
            for (float& v : ch.quad) v = values[rng() % choices];
            line.chars.push_back(ch);
        }
        Rect expected;
        bool first = true;
        for (const CorChar& ch : line.chars) {
            for (int p = 0; p < 4; ++p) {
                const float x = ch.quad[2 * p], y = ch.quad[2 * p + 1];
                if (first) {
                    expected = Rect{x, y, x, y};
                    first = false;
                    continue;
                }
                expected.x0 = std::min(expected.x0, x);
                expected.y0 = std::min(expected.y0, y);
                expected.x1 = std::max(expected.x1, x);
                expected.y1 = std::max(expected.y1, y);
            }
        }
        CorTextExtractor ex = fresh();
        CorBlock block;
        block.lines.push_back(line);
        ex.blocks.push_back(std::move(block));
        const CorPage page = ex.finish_page();
        ASSERT_EQ(page.blocks.size(), 1u);
        const Rect& got = page.blocks[0].lines[0].bbox;
        SCOPED_TRACE(round);
        EXPECT_EQ(bits(got.x0), bits(expected.x0));
        EXPECT_EQ(bits(got.y0), bits(expected.y0));
        EXPECT_EQ(bits(got.x1), bits(expected.x1));
        EXPECT_EQ(bits(got.y1), bits(expected.y1));
    }
}

TEST(FinishPage, EmptyTextBlocksAreRemoved) {
    CorTextExtractor ex = fresh();
    ex.blocks.emplace_back();
    write(ex, U"ab-", 100, 500);  // starts its own block after the empty one
    ex.blocks.insert(ex.blocks.begin(), CorBlock{});
    ex.last_line_block = 2;
    ex.last_line_index = 0;
    CorPage page = ex.finish_page();
    ASSERT_EQ(page.blocks.size(), 1u);
    EXPECT_TRUE(page.blocks[0].lines[0].hyphenated);
    EXPECT_EQ(ex.get_text(page), "ab");
}

TEST(FinishPage, LastLineEndingInAHyphenIsHyphenated) {
    CorTextExtractor ex = fresh();
    write(ex, U"abc-", 100, 500);
    CorPage page = ex.finish_page();
    EXPECT_TRUE(page.blocks[0].lines[0].hyphenated);
    EXPECT_EQ(ex.get_text(page), "abc");
}

CorLine line_of(const std::u32string& text, bool hyphenated = false) {
    CorLine line;
    line.hyphenated = hyphenated;
    for (char32_t c : text) {
        CorChar ch;
        ch.cp = static_cast<int32_t>(c);
        line.chars.push_back(ch);
    }
    return line;
}

CorBlock block_of(std::vector<CorLine> lines) {
    CorBlock b;
    b.lines = std::move(lines);
    return b;
}

TEST(GetText, JoinsLinesAndBlocks) {
    CorBlock image;
    image.type = kCorBlockImage;
    struct Case { const char* name; std::vector<CorBlock> blocks; std::string text; };
    const Case cases[] = {
        {"empty page", {}, ""},
        {"hyphenated line joins the word", {block_of({line_of(U"abc-", true), line_of(U"def")})}, "abcdef"},
        {"unmarked hyphen stays", {block_of({line_of(U"abc-"), line_of(U"def")})}, "abc-\ndef"},
        {"marked line without a hyphen joins as is", {block_of({line_of(U"abc", true), line_of(U"def")})}, "abcdef"},
        {"hyphen not last stays", {block_of({line_of(U"a-c", true), line_of(U"d")})}, "a-cd"},
        {"three lines, image, block",
         {block_of({line_of(U"a"), line_of(U"b"), line_of(U"c")}), image, block_of({line_of(U"d")})},
         "a\nb\nc\n\nd"},
        {"paragraph and line separators", {block_of({line_of(U"a\u2029b\u2028c")})}, "a\nb\nc"},
        {"code points without UTF-8 are left out", {block_of({line_of(U"a"), line_of(U"b")})}, "a\nb"},
        {"non-ASCII", {block_of({line_of(U"\u00E9\u4E00\U0001F600")})}, "\xC3\xA9\xE4\xB8\x80\xF0\x9F\x98\x80"},
    };
    CorTextExtractor ex;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CorPage page;
        page.blocks = c.blocks;
        EXPECT_EQ(ex.get_text(page), c.text);
    }
    // Values that are no Unicode scalar value produce nothing, surrogates included.
    CorPage page;
    CorLine line = line_of(U"ab");
    for (int32_t bad : {0, -5, 0xD800, 0xDFFF, 0x110000}) {
        CorChar ch;
        ch.cp = bad;
        line.chars.insert(line.chars.begin() + 1, ch);
    }
    page.blocks.push_back(block_of({line}));
    EXPECT_EQ(ex.get_text(page), "ab");
}

TEST(GetText, SyntheticSpaceIsAPlainSpace) {
    CorTextExtractor ex = fresh();
    put(ex, {'a', 100, 100});
    put(ex, {'b', 110, 100});
    EXPECT_EQ(ex.get_text(ex.finish_page()), "a b");
}

}  // namespace
}  // namespace CorExtract
