#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

TEST(Placement, PageHoldsEachFontNameOnceInFirstUseOrder) {
    CorTextExtractor ex = fresh();
    put(ex, {'a', 100, 100, 0.5f, 10, "G"});
    put(ex, {'b', 105, 100, 0.5f, 10, "F"});
    put(ex, {'c', 110, 100, 0.5f, 10, "G"});
    CorPage page = ex.finish_page();
    EXPECT_EQ(page.fonts, (std::vector<std::string>{"G", "F"}));
    const auto& chars = page.blocks[0].lines[0].chars;
    ASSERT_EQ(chars.size(), 3u);
    EXPECT_EQ(page.font_name(chars[0].font), "G");
    EXPECT_EQ(page.font_name(chars[1].font), "F");
    EXPECT_EQ(chars[2].font, chars[0].font);
    EXPECT_EQ(page.font_name(99), "");

    ex.begin_page(600, 800);  // a new page starts its own table
    put(ex, {'d', 100, 100, 0.5f, 10, "F"});
    EXPECT_EQ(ex.finish_page().fonts, (std::vector<std::string>{"F"}));
}

// ---- Overstrike (fake bold) ----------------------------------------------------------

TEST(Overstrike, CloseCopyFoldsIntoOneBoldCharacter) {
    struct Case { const char* name; float dx, dy; const char* font2; size_t copies; bool bold; };
    const Case cases[] = {
        {"offset 0.05 em", 0.5f, 0.5f, "F", 1, true},
        {"offset 0.09 em in x only", 0.9f, 0.0f, "F", 1, true},
        {"offset 0.12 em in x", 1.2f, 0.0f, "F", 2, false},
        {"offset 0.12 em in y", 0.0f, 1.2f, "F", 2, false},
        {"other font", 0.0f, 0.0f, "G", 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CorTextExtractor ex = fresh();
        put(ex, {'A', 100, 100});
        put(ex, {'x', 105, 100});  // so that the copy is no repeat of the glyph just placed
        put(ex, {'A', 100 + c.dx, 100 + c.dy, 0.5f, 10, c.font2, 0xFF0000});
        CorPage page = ex.finish_page();
        size_t copies = 0;
        for (const auto& b : page.blocks)
            for (const auto& l : b.lines)
                for (const auto& ch : l.chars) copies += ch.cp == 'A';
        EXPECT_EQ(copies, c.copies);
        const CorChar& first = page.blocks[0].lines[0].chars[0];
        EXPECT_EQ(first.bold, c.bold);
        EXPECT_EQ(first.color, c.bold ? 0xFF0000u : 0u);
    }
    // Right after the first drawing, any font: the copy is a repeat of the previous glyph.
    CorTextExtractor ex = fresh();
    put(ex, {'A', 100, 100});
    put(ex, {'A', 100, 100, 0.5f, 10, "G"});
    EXPECT_EQ(ex.get_text(ex.finish_page()), "A");
}

TEST(Overstrike, FoldsIntoTheFirstCopyAnywhereOnThePage) {
    CorTextExtractor ex = fresh();
    write(ex, U"xyz", 100, 700);
    write(ex, U"abc", 100, 400);  // another block
    put(ex, {'y', 105.2f, 700.3f, 0.5f, 10, "F", 0x00FF00});
    CorPage page = ex.finish_page();
    ASSERT_EQ(page.blocks.size(), 2u);
    EXPECT_EQ(utf8_of(page.blocks[0].lines[0]), "xyz");
    EXPECT_TRUE(page.blocks[0].lines[0].chars[1].bold);
    EXPECT_EQ(page.blocks[0].lines[0].chars[1].color, 0x00FF00u);
    EXPECT_EQ(utf8_of(page.blocks[1].lines[0]), "abc");
}

TEST(Overstrike, SpaceBecomesBoldOnlyNextToBold) {
    for (bool neighbour_bold : {false, true}) {
        SCOPED_TRACE(neighbour_bold);
        CorTextExtractor ex = fresh();
        put(ex, {'a', 100, 100, 0.5f, 10, "F", 0, 0, true, neighbour_bold});
        put(ex, {' ', 105, 100});
        put(ex, {'b', 110, 100});
        put(ex, {' ', 105, 100});
        CorPage page = ex.finish_page();
        ASSERT_EQ(page.blocks[0].lines[0].chars.size(), 3u);
        EXPECT_EQ(page.blocks[0].lines[0].chars[1].bold, neighbour_bold);
    }
}

TEST(Overstrike, RepeatOfThePreviousGlyphIsDroppedEvenWithoutDedup) {
    CorTextExtractor ex = fresh();
    ex.dedup = false;
    put(ex, {'a', 100, 100});
    put(ex, {'a', 100.5f, 100});  // 0.05 em: a repeat
    put(ex, {'b', 100.5f, 100});  // another code point at the same place is placed
    CorPage page = ex.finish_page();
    EXPECT_EQ(utf8_of(page.blocks[0].lines[0]), "ab");
    EXPECT_FALSE(page.blocks[0].lines[0].chars[0].bold);
}

TEST(Overstrike, EveryContinuationOfAFoldedGlyphIsDropped) {
    // A three-letter ligature drawn twice at the same place reads once: all the letters of the
    // second drawing go with it.
    CorTextExtractor ex = fresh();
    put(ex, {0xFB03, 100, 100});
    put(ex, {0xFB03, 100, 100});
    CorPage page = ex.finish_page();
    EXPECT_EQ(utf8_of(page.blocks[0].lines[0]), "ffi");
    EXPECT_TRUE(page.blocks[0].lines[0].chars[0].bold);
}

TEST(Overstrike, RepeatOfAGlyphOfSeveralCharactersIsDroppedWhole) {
    // Without dedup, the repeat test drops the rest of a glyph it takes for the previous one.
    CorTextExtractor ex = fresh();
    ex.dedup = false;
    for (float x : {100.0f, 100.2f}) {  // the glyph "xyx" twice
        put(ex, {'x', x, 100});
        put(ex, {'y', x, 100, 0.5f, 10, "F", 0, 0, false});
        put(ex, {'x', x, 100, 0.5f, 10, "F", 0, 0, false});
    }
    CorPage page = ex.finish_page();
    EXPECT_EQ(utf8_of(page.blocks[0].lines[0]), "xyx");
}

TEST(Overstrike, ContinuationBeforeAnyPrimaryIsDropped) {
    CorTextExtractor ex = fresh();
    put(ex, {'x', 100, 100, 0.5f, 10, "F", 0, 0, false});
    put(ex, {'y', 100, 100});
    CorPage page = ex.finish_page();
    EXPECT_EQ(ex.get_text(page), "y");
}

// ---- Marks and ligatures -------------------------------------------------------------

TEST(Placement, NonSpacingMarksAttachAtThePreviousEnd) {
    CorTextExtractor ex = fresh();
    put(ex, {'e', 100, 100});
    put(ex, {0x301, 300, 500});  // wherever the interpreter put it
    put(ex, {0x323, 100, 100});
    put(ex, {'f', 105, 100});
    CorPage page = ex.finish_page();
    ASSERT_EQ(page.blocks.size(), 1u);
    const auto& chars = page.blocks[0].lines[0].chars;
    ASSERT_EQ(chars.size(), 4u);
    // A mark keeps the origin it is drawn at; its box is attached to the end of the glyph before.
    EXPECT_FLOAT_EQ(chars[1].origin[0], 300);
    EXPECT_FLOAT_EQ(chars[1].origin[1], 500);
    EXPECT_FLOAT_EQ(chars[2].origin[0], 100);
    for (int i : {1, 2}) {
        EXPECT_FLOAT_EQ(chars[i].quad[kQuadUlX], 105);
        EXPECT_FLOAT_EQ(chars[i].quad[kQuadUlX], chars[i].quad[kQuadUrX]);
        EXPECT_FLOAT_EQ(chars[i].quad[kQuadUlY], 108);
        EXPECT_FLOAT_EQ(chars[i].quad[kQuadLlY], 98);
    }
    EXPECT_FALSE(chars[3].synthetic);  // the gap is measured from the e's end
}

// Placement looks up the category only from U+0300 on, the first non-spacing mark, which
// itself attaches (the tables' side: Ucdn.NoMarkOrRightToLeftClassBeforeItsBlock).
TEST(Placement, MarksStartAtU0300) {
    CorTextExtractor ex = fresh();
    put(ex, {'e', 100, 100});
    put(ex, {0x300, 300, 500});
    CorPage page = ex.finish_page();
    ASSERT_EQ(page.blocks.size(), 1u);
    ASSERT_EQ(page.blocks[0].lines[0].chars.size(), 2u);
    EXPECT_FLOAT_EQ(page.blocks[0].lines[0].chars[1].quad[kQuadUlX], 105);
}

TEST(Placement, LigaturesAreSplit) {
    struct Case { int32_t cp; const char* text; bool keep; };
    const Case cases[] = {
        {0xFB01, "fi", false}, {0xFB02, "fl", false}, {0xFB03, "ffi", false}, {0xFB04, "ffl", false},
        {0xFB05, "st", false}, {0xFB06, "st", false}, {0xFB00, "ff", false},
        {0xFB01, "\xEF\xAC\x81", true},
        {0xFE8D, "\xD8\xA7", false},  // Arabic presentation form: its compatibility decomposition
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CorTextExtractor ex = fresh();
        ex.keep_ligatures = c.keep;
        put(ex, {c.cp, 100, 100});
        CorPage page = ex.finish_page();
        EXPECT_EQ(ex.get_text(page), c.text);
    }
    CorTextExtractor ex = fresh();
    put(ex, {0xFB03, 100, 100});
    CorPage page = ex.finish_page();
    const auto& chars = page.blocks[0].lines[0].chars;
    EXPECT_FLOAT_EQ(chars[0].quad[kQuadUrX], 105);  // the glyph's advance
    for (int i : {1, 2}) {
        EXPECT_FLOAT_EQ(chars[i].quad[kQuadUlX], 105);
        EXPECT_FLOAT_EQ(chars[i].quad[kQuadUrX], 105);
    }
}

TEST(Placement, SpaceLikeCodePointsBecomeSpaces) {
    CorTextExtractor ex = fresh();
    put(ex, {'a', 100, 100});
    put(ex, {0xA0, 106, 100});   // after a gap: no synthetic space before U+0020
    put(ex, {0x3000, 113, 100});
    put(ex, {'b', 120, 100});
    CorPage page = ex.finish_page();
    EXPECT_EQ(ex.get_text(page), "a  b");
    for (const auto& ch : page.blocks[0].lines[0].chars) EXPECT_FALSE(ch.synthetic);
}

// ---- Gaps, lines and blocks -----------------------------------------------------------

TEST(Placement, GapsBetweenCharacters) {
    struct Case { const char* name; int32_t first; float gap_em; std::string text; size_t lines; bool wide; };
    const Case cases[] = {
        {"0.1 em joins", 'a', 0.1f, "ab", 1, false},
        {"0.2 em narrow space", 'a', 0.2f, "a b", 1, false},
        {"0.5 em wide space", 'a', 0.5f, "a b", 1, true},
        {"0.9 em new line", 'a', 0.9f, "a\nb", 2, false},
        {"overlap 0.5 em joins", 'a', -0.5f, "ab", 1, false},
        {"after CJK 0.15 em no space", 0x4E00, 0.15f, "\xE4\xB8\x80" "b", 1, false},
        {"after CJK 0.25 em narrow space", 0x4E00, 0.25f, "\xE4\xB8\x80 b", 1, false},
        {"after CJK 0.5 em space", 0x4E00, 0.5f, "\xE4\xB8\x80 b", 1, true},
        {"after U+2013 space", 0x2013, 0.5f, "\xE2\x80\x93 b", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CorTextExtractor ex = fresh();
        put(ex, {c.first, 100, 100});
        put(ex, {'b', 105 + c.gap_em * 10, 100});
        CorPage page = ex.finish_page();
        EXPECT_EQ(ex.get_text(page), c.text);
        EXPECT_EQ(testing::line_count(page), c.lines);
        if (c.text.find(' ') != std::string::npos) {
            const CorChar& space = page.blocks[0].lines[0].chars[1];
            EXPECT_TRUE(space.synthetic);
            EXPECT_EQ(space.wide_gap, c.wide);
            EXPECT_FLOAT_EQ(space.quad[kQuadUlX], 105);
            EXPECT_FLOAT_EQ(space.quad[kQuadUrX], 105 + c.gap_em * 10);
        }
    }
    CorTextExtractor ex = fresh();
    ex.no_spaces = true;
    put(ex, {'a', 100, 100});
    put(ex, {'b', 110, 100});
    EXPECT_EQ(ex.get_text(ex.finish_page()), "ab");
}

TEST(Placement, LineBreaksAndBlocks) {
    struct Case { const char* name; float drop_em; float x; bool new_object; bool bullet; size_t blocks, lines; };
    const Case cases[] = {
        {"1.2 em below: new line", 1.2f, 100, false, false, 1, 2},
        {"1.6 em below: new block", 1.6f, 100, false, false, 2, 2},
        {"2 em below: new block", 2.0f, 100, false, false, 2, 2},
        {"0.5 em below, after the end: same line", 0.5f, 110, false, false, 1, 1},
        {"new object, indented: new block", 1.2f, 102, true, false, 2, 2},
        {"new object, not indented: new line", 1.2f, 100.4f, true, false, 1, 2},
        {"same object, indented: new line", 1.2f, 102, false, false, 1, 2},
        {"new object, indented after a bullet: new line", 1.2f, 102, true, true, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CorTextExtractor ex = fresh();
        const int32_t first = c.bullet ? 0x2022 : 'a';
        put(ex, {first, 100, 500});
        put(ex, {'b', 105, 500});
        if (c.new_object) ex.hint_new_text_obj();
        put(ex, {'c', c.x, 500 - c.drop_em * 10});
        CorPage page = ex.finish_page();
        EXPECT_EQ(page.blocks.size(), c.blocks);
        EXPECT_EQ(testing::line_count(page), c.lines);
    }
}

TEST(Placement, DirectionChangesStartBlocks) {
    CorTextExtractor ex = fresh();
    put(ex, {'a', 100, 100});
    // Rotated by 3 degrees: cos = 0.9986 < 0.999.
    const float c3 = std::cos(3.0f * 3.14159265f / 180), s3 = std::sin(3.0f * 3.14159265f / 180);
    testing::put_matrix(ex, 'b', {10 * c3, 10 * s3, -10 * s3, 10 * c3, 105, 100});
    // Rotated by 2 degrees from the first: cos = 0.9994 joins the line the 'b' started.
    const float c2 = std::cos(5.0f * 3.14159265f / 180), s2 = std::sin(5.0f * 3.14159265f / 180);
    testing::put_matrix(ex, 'c', {10 * c2, 10 * s2, -10 * s2, 10 * c2, 105 + 5 * c3, 100 + 5 * s3});
    CorPage page = ex.finish_page();
    ASSERT_EQ(page.blocks.size(), 2u);
    EXPECT_EQ(utf8_of(page.blocks[1].lines[0]), "bc");
    EXPECT_NEAR(page.blocks[1].lines[0].dir[0], c3, 1e-6);
}

TEST(Placement, DegenerateMatrices) {
    // a = b = 0: no direction, so every character after the first starts a block.
    CorTextExtractor ex = fresh();
    for (int i = 0; i < 3; ++i)
        testing::put_matrix(ex, 'a' + i, {0, 0, 0, 10, 100 + 5.0f * i, 100}, 12);
    CorPage page = ex.finish_page();
    EXPECT_EQ(page.blocks.size(), 3u);
    EXPECT_FLOAT_EQ(page.blocks[0].lines[0].dir[0], 0);
    EXPECT_FLOAT_EQ(page.blocks[0].lines[0].chars[0].size, 12);  // determinant 0: the font size

    // Determinant 0 and no usable font size: size 1.
    ex.begin_page(600, 800);
    testing::put_matrix(ex, 'a', {10, 0, 0, 0, 100, 100}, 0);
    EXPECT_FLOAT_EQ(ex.finish_page().blocks[0].lines[0].chars[0].size, 1);
}

TEST(Placement, NotANumberStartsANewBlockSafely) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { const char* name; float a, d, e, f; };
    const Case cases[] = {
        {"NaN position", 10, 10, nan, 100}, {"NaN scale", nan, 10, 110, 100},  {"NaN size", 10, nan, 110, 100},
        {"infinite position", 10, 10, inf, 100}, {"infinite scale", inf, 10, 110, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CorTextExtractor ex = fresh();
        put(ex, {'a', 100, 100});
        testing::put_matrix(ex, 'b', {c.a, 0, 0, c.d, c.e, c.f});
        testing::put_matrix(ex, 'b', {c.a, 0, 0, c.d, c.e, c.f});
        put(ex, {'c', 300, 300});
        CorPage page = ex.finish_page();
        ASSERT_GE(page.blocks.size(), 3u);
        EXPECT_EQ(utf8_of(page.blocks[0].lines[0]), "a");
        EXPECT_EQ(utf8_of(page.blocks.back().lines[0]), "c");
        const std::string text = ex.get_text(page);
        EXPECT_EQ(text.front(), 'a');
        EXPECT_EQ(text.back(), 'c');
    }
}

// ---- Hyphens and bullets -------------------------------------------------------------

TEST(Placement, LineEndingInAHyphen) {
    struct Case { int32_t hyphen; bool marked; };
    // Only hyphens join words; dashes and the minus sign end the line as they are.
    const Case cases[] = {{0x2D, true},    {0xAD, true},    {0x2010, true},  {0x2011, true}, {0x2013, false},
                          {0x2014, false}, {0x2212, false}, {0x2E3A, false}, {'a', false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hyphen);
        CorTextExtractor ex = fresh();
        float x = write(ex, U"ab", 100, 500);
        put(ex, {c.hyphen, x, 500});
        write(ex, U"cd", 100, 488);
        CorPage page = ex.finish_page();
        ASSERT_EQ(page.blocks[0].lines.size(), 2u);
        EXPECT_EQ(page.blocks[0].lines[0].hyphenated, c.marked);
        EXPECT_FALSE(page.blocks[0].lines[1].hyphenated);
    }
    CorTextExtractor ex = fresh();
    ex.dehyphenate = false;
    write(ex, U"ab-", 100, 500);
    write(ex, U"cd", 100, 488);
    EXPECT_FALSE(ex.finish_page().blocks[0].lines[0].hyphenated);
}

TEST(Placement, BulletKeepsTheListItemInItsBlock) {
    CorTextExtractor ex = fresh();
    ex.hint_new_text_obj();
    write(ex, U"\u2022 first", 100, 500);
    ex.hint_new_text_obj();
    write(ex, U"item", 110, 488);  // hanging indent of the wrapped line
    ex.hint_new_text_obj();
    write(ex, U"next", 100, 476);
    CorPage page = ex.finish_page();
    // The bullet line keeps its wrapped continuation; "next" is not indented from it.
    ASSERT_EQ(page.blocks.size(), 1u);
    EXPECT_EQ(ex.get_text(page), "\xE2\x80\xA2 first\nitem\nnext");

    ex.begin_page(600, 800);
    ex.hint_new_text_obj();
    write(ex, U"x first", 100, 500);
    ex.hint_new_text_obj();
    write(ex, U"item", 110, 488);
    EXPECT_EQ(ex.finish_page().blocks.size(), 2u);
}

// ---- Right to left and vertical ------------------------------------------------------

TEST(Placement, RightToLeftCharacters) {
    // Pen moving leftwards, each glyph ending where the previous began: bidi 1.
    CorTextExtractor ex = fresh();
    put(ex, {0x5D0, 100, 100, 0.5f, 10, "F", 0, 1});
    put(ex, {0x5D1, 95, 100, 0.5f, 10, "F", 0, 1});
    put(ex, {0x5D2, 90, 100, 0.5f, 10, "F", 0, 1});
    auto& logical = ex.blocks[0].lines[0].chars;
    ASSERT_EQ(logical.size(), 3u);
    for (const auto& ch : logical) EXPECT_EQ(ch.bidi, 1);

    // Drawn left to right in visual order: all but the first are marked 3.
    CorTextExtractor vis = fresh();
    put(vis, {0x5D2, 90, 100, 0.5f, 10, "F", 0, 1});
    put(vis, {0x5D1, 95, 100, 0.5f, 10, "F", 0, 1});
    put(vis, {0x5D0, 100, 100, 0.5f, 10, "F", 0, 1});
    const auto& visual = vis.blocks[0].lines[0].chars;
    ASSERT_EQ(visual.size(), 3u);
    EXPECT_EQ(visual[0].bidi, 1);
    EXPECT_EQ(visual[1].bidi, 3);
    EXPECT_EQ(visual[2].bidi, 3);

    // A right-to-left word with a visible gap in visual order gets a synthetic space.
    CorTextExtractor gap = fresh();
    put(gap, {0x5D2, 90, 100, 0.5f, 10, "F", 0, 1});
    put(gap, {0x5D1, 100, 100, 0.5f, 10, "F", 0, 1});
    ASSERT_EQ(gap.blocks[0].lines[0].chars.size(), 3u);
    EXPECT_TRUE(gap.blocks[0].lines[0].chars[1].synthetic);
    EXPECT_EQ(gap.blocks[0].lines[0].chars[1].bidi, 3);
}

TEST(Placement, VerticalWriting) {
    CorTextExtractor ex = fresh();
    ex.hint_new_text_obj();
    // Vertical glyphs: the pen position is the glyph's end, its origin lies one advance above.
    for (int i = 0; i < 3; ++i) put(ex, {0x4E00 + i, 300, 500 - 10.0f * i, 1.0f, 10, "F", 0, 0, true, false, 1});
    ex.hint_new_text_obj();
    // The next column to the left, starting lower: a new line in the same block.
    for (int i = 0; i < 2; ++i) put(ex, {0x4E10 + i, 288, 480 - 10.0f * i, 1.0f, 10, "F", 0, 0, true, false, 1});
    CorPage page = ex.finish_page();
    ASSERT_EQ(page.blocks.size(), 1u);
    ASSERT_EQ(page.blocks[0].lines.size(), 2u);
    const CorLine& line = page.blocks[0].lines[0];
    EXPECT_EQ(line.wmode, 1);
    EXPECT_FLOAT_EQ(line.dir[0], 0);
    EXPECT_FLOAT_EQ(line.dir[1], -1);
    EXPECT_EQ(line.chars.size(), 3u);
    EXPECT_FLOAT_EQ(line.chars[0].origin[1], 510);
    // Quad: from the origin down to the end, one em wide to the right.
    EXPECT_FLOAT_EQ(line.chars[0].quad[kQuadUlX], 310);
    EXPECT_FLOAT_EQ(line.chars[0].quad[kQuadLlX], 300);
    EXPECT_FLOAT_EQ(line.bbox.y0, 480);
    EXPECT_FLOAT_EQ(line.bbox.y1, 510);
    // A horizontal character after vertical text starts a new block.
    CorTextExtractor mixed = fresh();
    for (int i = 0; i < 3; ++i) put(mixed, {0x4E00 + i, 300, 500 - 10.0f * i, 1.0f, 10, "F", 0, 0, true, false, 1});
    put(mixed, {'a', 100, 100});
    EXPECT_EQ(mixed.blocks.size(), 2u);
}

TEST(Placement, ImageBlockEndsTheTextBlock) {
    CorTextExtractor ex = fresh();
    write(ex, U"ab", 100, 100);
    CorBlock image;
    image.type = kCorBlockImage;
    image.bbox = Rect{0, 0, 50, 50};
    image.ext = "png";
    ex.blocks.push_back(image);
    write(ex, U"cd", 110, 100);  // continues the line before the image
    CorPage page = ex.finish_page();
    ASSERT_EQ(page.blocks.size(), 3u);
    EXPECT_EQ(utf8_of(page.blocks[0].lines[0]), "ab");
    EXPECT_TRUE(page.blocks[1].lines.empty());
    EXPECT_EQ(utf8_of(page.blocks[2].lines[0]), "cd");
}

// What a page holds depends on its own glyphs only: not on the pages the extractor placed and
// took back before, whose line storage and last matrix it keeps, nor on their writing mode.
TEST(Placement, PageIsTheSameAfterRecycledPages) {
    const auto place = [](CorTextExtractor& ex) {
        ex.begin_page(600, 800);
        write(ex, U"first line of the page", 100, 700);
        write(ex, U"second", 100, 686);
        testing::put_matrix(ex, 'v', {10, 0, 0, 10, 300, 300});
        testing::put_matrix(ex, 'w', {10, 0, 0, 10, 305, 300});
        return ex.finish_page();
    };
    const auto summary = [](const CorPage& page) {
        std::vector<std::string> out;
        for (const CorBlock& block : page.blocks)
            for (const CorLine& line : block.lines) {
                std::string s = utf8_of(line) + " dir " + std::to_string(line.dir[0]) + "," + std::to_string(line.dir[1]);
                for (const CorChar& ch : line.chars)
                    s += " " + std::to_string(ch.origin[0]) + ":" + std::to_string(ch.quad[kQuadLrX]) + ":" +
                         std::to_string(ch.size);
                out.push_back(s);
            }
        return out;
    };
    CorTextExtractor fresh_ex;
    const std::vector<std::string> expected = summary(place(fresh_ex));

    CorTextExtractor ex;
    for (int round = 0; round < 3; ++round) {
        ex.begin_page(600, 800);
        write(ex, U"an earlier page with a much longer line than any of the next one", 50, 500, 12);
        write(ex, U"xyz", 50, 480, 12);
        // The matrix the next page starts with, in vertical writing.
        CorGlyph vertical;
        vertical.cp = 'q';
        vertical.advance = 0.5f;
        vertical.matrix = {10, 0, 0, 10, 300, 300};
        vertical.font = ex.intern_font("F");
        vertical.font_size = 10;
        vertical.wmode = 1;
        ex.add_char(vertical);
        ex.recycle(ex.finish_page());
        SCOPED_TRACE(round);
        EXPECT_EQ(summary(place(ex)), expected);
    }
}

TEST(Placement, BeginPageResetsStateButKeepsOptions) {
    CorTextExtractor ex = fresh();
    ex.no_spaces = true;
    write(ex, U"ab-", 100, 100);
    ex.begin_page(300, 400);
    EXPECT_TRUE(ex.blocks.empty());
    EXPECT_TRUE(ex.no_spaces);
    EXPECT_EQ(ex.prev_code, 32);
    EXPECT_TRUE(ex.prev_dropped);
    EXPECT_FLOAT_EQ(ex.page_box.x1, 300);
    put(ex, {'a', 100, 100});  // same place as before: no stale overstrike hit
    EXPECT_FALSE(ex.blocks[0].lines[0].chars[0].bold);
}

}  // namespace
}  // namespace CorExtract
