#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <random>

#include "../layout/placement_helpers.h"
#include "page_model_fixture.h"
#include "python/duplicate_glyphs.h"

using namespace CorExtract;
using corvane_test::make_char;
using corvane_test::make_line;
using corvane_test::text_block;

namespace {

std::string text_of(const CorPage& page) {
    std::string out;
    for (const CorBlock& b : page.blocks) {
        for (const CorLine& l : b.lines) {
            for (const CorChar& c : l.chars) out += static_cast<char>(c.cp);
            out += '|';
        }
        out += '#';
    }
    return out;
}

CorPage page_of(const std::vector<CorBlock>& blocks) {
    CorPage p;
    p.blocks = blocks;
    return p;
}

// The pairwise rule, written out: the reference for the faster implementation.
std::vector<bool> reference_marks(const std::vector<CorChar>& chars) {
    std::vector<bool> marked(chars.size(), false);
    for (size_t i = 0; i < chars.size(); ++i) {
        if (marked[i]) continue;
        const float t = 0.1f * chars[i].size;
        if (!std::isfinite(t)) continue;  // holds nothing
        for (size_t j = i + 1; j < chars.size(); ++j) {
            if (marked[j] || chars[j].cp != chars[i].cp) continue;
            if (std::fabs(chars[i].origin[0] - chars[j].origin[0]) < t &&
                std::fabs(chars[i].origin[1] - chars[j].origin[1]) < t && !(chars[j].size > 10 * chars[i].size) &&
                !(10 * chars[j].size < chars[i].size))
                marked[j] = true;
        }
    }
    return marked;
}

}  // namespace

TEST(DuplicateGlyphs, ToleranceIsStrictAndTakenFromTheEarlierCharacter) {
    struct Case {
        float earlier_size, later_x, later_size;
        bool removed;
    } cases[] = {
        {10, 100.99f, 10, true},
        {10, 101.0f, 10, false},
        {2, 101.0f, 20, false},   // earlier size 2: tolerance 0.2
        {20, 101.0f, 2, true},    // earlier size 20: tolerance 2
        // A size that is not a finite number (a scale that overflowed) holds nothing.
        {std::numeric_limits<float>::infinity(), 100.0f, 10, false},
        {std::numeric_limits<float>::quiet_NaN(), 100.0f, 10, false},
        // Sizes more than ten times apart are two glyphs: a huge one would reach the whole page.
        {10, 100.5f, std::numeric_limits<float>::infinity(), false},
        {1e6f, 5000.0f, 10, false},
        {1e6f, 5000.0f, 1e5f, true},
        {10, 100.5f, 101, false},
        {10, 100.5f, 100, true},
        {10, 100.05f, 1, true},
        {10, 100.05f, 0.99f, false},
    };
    for (const Case& k : cases) {
        CorPage page = page_of({text_block({make_line({make_char('a', 100, 500, k.earlier_size), make_char('x', 300, 500)}),
                                            make_line({make_char('a', k.later_x, 500, k.later_size)})})});
        EXPECT_EQ(remove_duplicate_glyphs(page), k.removed) << k.later_x << " " << k.earlier_size;
        EXPECT_EQ(text_of(page), k.removed ? "ax|#" : "ax|a|#") << k.later_x << " " << k.earlier_size;
    }
}

TEST(DuplicateGlyphs, MarksDoNotChainAndFontsAreIgnored) {
    // 0.08 em apart: the second is removed, the third (0.16 em from the first) stays.
    CorPage page = page_of({text_block({make_line({make_char('a', 100, 500), make_char('a', 100.8f, 500, 10, "F2"),
                                                   make_char('a', 101.6f, 500)})})});
    EXPECT_TRUE(remove_duplicate_glyphs(page));
    ASSERT_EQ(page.blocks[0].lines[0].chars.size(), 2u);
    EXPECT_EQ(page.blocks[0].lines[0].chars[1].origin[0], 101.6f);
}

TEST(DuplicateGlyphs, SpaceOnlyLinesAndEmptyBlocksGoOnlyWhenSomethingWasRemoved) {
    CorChar synthetic = make_char(' ', 50, 300);
    synthetic.synthetic = true;
    const CorBlock spaces = text_block({make_line({make_char(' ', 10, 300), synthetic})});
    const CorBlock image = corvane_test::image_block({0, 0, 10, 10});

    // Nothing marked: the page stays exactly as it was, lines of spaces included.
    CorPage untouched = page_of({spaces, text_block({make_line({make_char('a', 10, 100)})})});
    EXPECT_FALSE(remove_duplicate_glyphs(untouched));
    EXPECT_EQ(text_of(untouched), "  |#a|#");

    // A duplicated word in its own line: that line and its block go, the space line goes too,
    // the image between blocks stays in place, and the first block's box is not recomputed.
    CorBlock word = text_block({make_line({make_char('h', 10, 100), make_char('i', 15, 100)}),
                                make_line({make_char('h', 10.2f, 100.1f), make_char('i', 15, 100)})});
    const Rect box_before = word.bbox;
    CorPage page = page_of({word, image, spaces, text_block({make_line({make_char('z', 400, 100)})})});
    EXPECT_TRUE(remove_duplicate_glyphs(page));
    EXPECT_EQ(text_of(page), "hi|##z|#");
    EXPECT_EQ(page.blocks[1].type, static_cast<uint32_t>(kCorBlockImage));
    EXPECT_EQ(page.blocks[0].bbox.y0, box_before.y0);
    EXPECT_EQ(page.blocks[0].lines.size(), 1u);
}

TEST(DuplicateGlyphs, MatchesThePairwiseRuleOnDenseRandomPages) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(0.0f, 6.0f), size(0.5f, 30.0f);
    std::uniform_int_distribution<int> cp('a', 'c');
    // Code points on both sides of where grouping by counting ends and sorting takes over.
    const int wide[] = {'a', 0x7FF, 0x800, 0x4E00, 0x1F600, 0x10FFFF};
    std::uniform_int_distribution<size_t> wide_cp(0, std::size(wide) - 1);
    for (int round = 0; round < 20; ++round) {
        // Every other round straddles the origin: negative x, and -0 beside +0, must sort as the
        // floats compare.
        const float base = round % 2 ? -3.0f : 100.0f;
        std::vector<CorChar> chars;
        for (int i = 0; i < 300; ++i) {
            const int c = round % 4 < 2 ? cp(rng) : wide[wide_cp(rng)];
            chars.push_back(make_char(c, base + pos(rng), 200 + pos(rng), size(rng)));
            chars.back().color = static_cast<uint32_t>(i);  // identifies the character
        }
        if (round % 2) {
            for (int i = 20; i < 40; ++i) chars[i].origin[0] = i % 2 ? -0.0f : 0.0f;
        }
        chars[5].origin[0] = NAN;
        chars[9].size = INFINITY;
        chars[11].size = NAN;
        const std::vector<bool> marks = reference_marks(chars);
        std::vector<CorChar> expected;
        for (size_t i = 0; i < chars.size(); ++i)
            if (!marks[i]) expected.push_back(chars[i]);

        // Spread over several lines and blocks: the rule works across the whole page.
        std::vector<CorBlock> blocks;
        for (size_t start = 0; start < chars.size(); start += 50) {
            std::vector<CorChar> part(chars.begin() + start, chars.begin() + start + 50);
            blocks.push_back(text_block({make_line(std::vector<CorChar>(part.begin(), part.begin() + 25)),
                                         make_line(std::vector<CorChar>(part.begin() + 25, part.end()))}));
        }
        CorPage page = page_of(blocks);
        remove_duplicate_glyphs(page);
        std::vector<CorChar> kept;
        for (const CorBlock& b : page.blocks)
            for (const CorLine& l : b.lines) kept.insert(kept.end(), l.chars.begin(), l.chars.end());
        ASSERT_EQ(kept.size(), expected.size()) << "round " << round;
        for (size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(kept[i].color, expected[i].color) << i;
        }
    }
}

TEST(DuplicateGlyphs, LongColumnsAndRowsOfOneGlyph) {
    // Leader dots: a column sharing x and a row sharing y, 1.5 units apart (tolerance 1), with one
    // overprinted dot in each. Only the two overprints go.
    std::vector<CorChar> column, row;
    for (int i = 0; i < 20000; ++i) {
        column.push_back(make_char('.', 100, 1.5f * i));
        row.push_back(make_char('.', 1000 + 1.5f * i, 50));
    }
    column.push_back(make_char('.', 100.5f, 1.5f * 777 + 0.5f));
    row.push_back(make_char('.', 1000 + 1.5f * 4242 - 0.9f, 50.9f));
    CorPage page = page_of({text_block({make_line(column)}), text_block({make_line(row)})});
    EXPECT_TRUE(remove_duplicate_glyphs(page));
    EXPECT_EQ(page.blocks[0].lines[0].chars.size(), 20000u);
    EXPECT_EQ(page.blocks[1].lines[0].chars.size(), 20000u);
    EXPECT_EQ(page.blocks[0].lines[0].chars.back().origin[0], 100.0f);
}

TEST(DuplicateGlyphs, NegativeAndSignedZeroPositionsAreFound) {
    // Each page holds one overprinted pair of 'a' (tolerance 1) and a lone 'a' elsewhere whose x
    // lies between the pair's in magnitude: ordering x by anything but its value separates the pair.
    struct Case {
        float first_x, second_x, lone_x;
    } cases[] = {
        {-1.0f, -1.05f, 1.02f},
        {-1.05f, -1.0f, 1.02f},
        {-0.0f, 0.0f, -3.0f},
        {0.0f, -0.0f, 3.0f},
        {-500.0f, -500.5f, 499.0f},
    };
    for (const Case& k : cases) {
        CorPage page = page_of({text_block({make_line({make_char('a', k.first_x, 0, 10), make_char('a', k.lone_x, 100, 10)}),
                                            make_line({make_char('a', k.second_x, 0.5f, 10)})})});
        EXPECT_TRUE(remove_duplicate_glyphs(page)) << k.first_x << " " << k.second_x;
        EXPECT_EQ(text_of(page), "aa|#") << k.first_x << " " << k.second_x;
    }
}

TEST(DuplicateGlyphs, MatchesThePairwiseRuleOnSparseTextLikePages) {
    // Rows of text, where nearly nothing can match and most characters are passed over before any
    // sorting, with copies placed around the tolerance of the character they copy, before or after
    // it in page order. Some pages hold a character far larger than the rest, one of infinite size
    // or one too far out for any grid, or no character that can mark another.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> letter('a', 'z');
    std::uniform_int_distribution<int> row_size(6, 14);
    const float offsets[] = {0.0f, 0.5f, -0.5f, 0.99f, -0.99f, 1.0f, -1.0f, 1.01f, 2.4f, -2.6f};
    std::uniform_int_distribution<size_t> offset(0, std::size(offsets) - 1);
    for (int round = 0; round < 40; ++round) {
        std::vector<CorChar> chars;
        const float base = round % 3 == 1 ? -400.0f : 36.0f;
        float y = base;
        for (int row = 0; row < 30; ++row) {
            const float size = static_cast<float>(row_size(rng)) * (round % 5 == 4 ? 0.0f : 1.0f);
            for (int col = 0; col < 50; ++col)
                chars.push_back(make_char(col % 9 == 8 ? 0x4E00 + col : letter(rng), base + col * 0.55f * row_size(rng), y,
                                          size));
            y += 1.2f * 14;
        }
        std::uniform_int_distribution<size_t> pick(0, chars.size() - 1);
        for (int copy = 0; copy < 25; ++copy) {
            const CorChar& of = chars[pick(rng)];
            const float t = 0.1f * of.size;
            CorChar c = make_char(of.cp, of.origin[0] + t * offsets[offset(rng)], of.origin[1] + t * offsets[offset(rng)],
                                  of.size * (copy % 2 ? 1.0f : 0.5f));
            chars.insert(chars.begin() + static_cast<std::ptrdiff_t>(pick(rng)), c);
        }
        if (round % 8 == 2) chars[100].size = 400.0f;
        if (round % 8 == 5) chars[200].size = INFINITY;
        if (round % 8 == 6) chars[300].origin[0] = 3e17f;
        for (size_t i = 0; i < chars.size(); ++i) chars[i].color = static_cast<uint32_t>(i);
        const std::vector<bool> marks = reference_marks(chars);
        std::vector<uint32_t> expected;
        for (size_t i = 0; i < chars.size(); ++i)
            if (!marks[i]) expected.push_back(chars[i].color);

        std::vector<CorLine> lines;
        for (size_t start = 0; start < chars.size(); start += 50)
            lines.push_back(make_line(std::vector<CorChar>(chars.begin() + static_cast<std::ptrdiff_t>(start),
                                                           chars.begin() + static_cast<std::ptrdiff_t>(
                                                                               std::min(start + 50, chars.size())))));
        CorPage page = page_of({text_block(lines)});
        EXPECT_EQ(remove_duplicate_glyphs(page), expected.size() < chars.size()) << "round " << round;
        std::vector<uint32_t> kept;
        for (const CorBlock& b : page.blocks)
            for (const CorLine& l : b.lines)
                for (const CorChar& c : l.chars) kept.push_back(c.color);
        EXPECT_EQ(kept, expected) << "round " << round;
    }
}

// Pairs straddling the sides and corners of the grid that finds candidate pairs (its edge is ten
// times the page's largest tolerance, 1 here: sides at multiples of 10), on either side and in
// either order, just inside and just outside the tolerance.
TEST(DuplicateGlyphs, PairsAcrossTheSidesOfTheSearchGrid) {
    struct Case {
        float x0, y0, x1, y1;
    };
    const Case cases[] = {
        {9.6f, 25.0f, 10.5f, 25.0f},   // across a side in x, 0.9 apart
        {10.5f, 25.0f, 9.6f, 25.0f},   // the same, later one on the left
        {9.45f, 25.0f, 10.5f, 25.0f},  // 1.05 apart: no pair
        {15.0f, 19.5f, 15.0f, 20.4f},  // across a side in y
        {15.0f, 20.4f, 15.0f, 19.5f},
        {9.7f, 19.7f, 10.5f, 20.5f},   // across a corner
        {10.5f, 19.7f, 9.7f, 20.5f},   // across the other diagonal
        {9.95f, 29.95f, 10.04f, 30.04f},
        {-0.3f, -0.6f, 0.5f, 0.3f},    // across the sides through the origin
        {0.0f, 10.99f, 0.0f, 10.0f},   // 0.99 apart
        {0.0f, 11.0f, 0.0f, 10.0f},    // 1.0 apart: no pair
    };
    for (const Case& c : cases) {
        std::vector<CorChar> chars = {make_char('a', c.x0, c.y0, 10.0f), make_char('b', 50.0f, 50.0f, 10.0f),
                                      make_char('a', c.x1, c.y1, 10.0f)};
        const std::vector<bool> marks = reference_marks(chars);
        CorPage page = page_of({text_block({make_line(chars)})});
        EXPECT_EQ(remove_duplicate_glyphs(page), marks[2]) << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
        EXPECT_EQ(text_of(page), marks[2] ? "ab|#" : "aba|#") << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
    }
}

// Pages placed and finished as a document's are, in two fonts and two sizes, right-to-left runs
// and marks among them, some with copies of glyphs drawn near their originals: a page whose
// placement found no pair is one the whole pass leaves as it is, and a plain page is such a page.
TEST(DuplicateGlyphs, PagesWhosePlacementFoundNoPairHaveNoneToRemove) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> letter('a', 'f'), coin(0, 5);
    const float offsets[] = {0.3f, 0.9f, 0.99f, 1.01f, 2.9f, 3.1f};  // in tenths of the smaller size
    std::uniform_int_distribution<size_t> offset(0, std::size(offsets) - 1);
    CorTextExtractor ex;
    size_t skipped = 0, removed = 0;
    for (int round = 0; round < 300; ++round) {
        ex.begin_page(600, 800);
        const int copies = round % 3;  // none on a third of the pages
        std::vector<CorExtract::testing::Glyph> drawn;
        for (int line = 0; line < 6; ++line) {
            const float y = 700.0f - 16.0f * static_cast<float>(line);
            const float size = line == 2 ? 14.0f : 10.0f;
            const bool rtl = line == 4;
            float x = 50.0f;
            for (int i = 0; i < 30; ++i) {
                CorExtract::testing::Glyph g{letter(rng), x, y, 0.5f, size, coin(rng) == 0 ? "G" : "F"};
                if (rtl) g.cp = 0x5D0 + letter(rng) - 'a';
                if (i % 11 == 10) g.cp = 0x301;  // a mark over the glyph before
                g.bidi = rtl ? 1 : 0;
                CorExtract::testing::put(ex, g);
                drawn.push_back(g);
                x += 0.5f * size;
            }
        }
        for (int c = 0; c < copies; ++c) {
            CorExtract::testing::Glyph g = drawn[std::uniform_int_distribution<size_t>(0, drawn.size() - 1)(rng)];
            const float size = coin(rng) == 0 ? 4.0f : g.size;
            g.x += 0.1f * std::min(size, g.size) * offsets[offset(rng)];
            g.font = coin(rng) < 3 ? "G" : "F";
            g.size = size;
            CorExtract::testing::put(ex, g);
        }
        CorPage page = ex.finish_page();
        CorPage whole = page;
        whole.may_hold_duplicate_glyphs = true;
        const bool whole_removed = remove_duplicate_glyphs(whole);
        if (!page.may_hold_duplicate_glyphs) {
            EXPECT_FALSE(whole_removed) << "round " << round;
            ++skipped;
        }
        if (copies == 0) {
            EXPECT_FALSE(page.may_hold_duplicate_glyphs) << "round " << round;
        }
        EXPECT_EQ(remove_duplicate_glyphs(page), whole_removed) << "round " << round;
        EXPECT_EQ(text_of(page), text_of(whole)) << "round " << round;
        removed += whole_removed;
    }
    EXPECT_GT(skipped, 100u);
    EXPECT_GT(removed, 30u);
}
