#include "layout/overstrike_index.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <iterator>
#include <random>

#include "layout/cor_text_extractor.h"
#include "placement_helpers.h"

namespace CorExtract {
namespace {

// The first overstruck character by a scan of the whole page, in page order.
bool linear_first(const std::vector<CorBlock>& blocks, int32_t cp, uint32_t font, float x, float y,
                  float size, CorCharLocation* found) {
    for (uint32_t b = 0; b < blocks.size(); ++b)
        for (uint32_t l = 0; l < blocks[b].lines.size(); ++l)
            for (uint32_t i = 0; i < blocks[b].lines[l].chars.size(); ++i)
                if (overstrikes(blocks[b].lines[l].chars[i], cp, font, x, y, size)) {
                    *found = {b, l, i};
                    return true;
                }
    return false;
}

// Random characters in clusters of nearby copies, with a few odd origins, and queries near
// them; every query is checked against a scan of the page. With `interleaved`, each character
// is first looked up and then added, as placement does. `count` characters are spread over a
// square of side `extent`: a small square crowds many cells of many buckets into one stretch
// of the index.
size_t compare_with_scan(OverstrikeIndex& index, uint32_t seed, bool interleaved, float extent = 200,
                         uint32_t count = 3000) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(0, extent), jitter(-1.5f, 1.5f);
    std::uniform_int_distribution<int> pick(0, 2);
    const float sizes[] = {4, 10, 30};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float query_sizes[] = {1, 4, 10, 30, 1000, 1e14f, 1e30f, nan, inf};
    const uint32_t fonts[] = {0, 1, 0xFFFFFFF0u};

    std::vector<CorBlock> blocks(3);
    std::vector<std::array<float, 2>> placed;
    size_t hits = 0;
    const auto query = [&](int q, int32_t cp, uint32_t font, float x, float y) {
        const float size = query_sizes[q % 9];
        CorCharLocation want{}, got{};
        const bool expected = linear_first(blocks, cp, font, x, y, size, &want);
        EXPECT_EQ(index.find_first(cp, font, x, y, size, &got), expected) << q;
        if (!expected) return;
        ++hits;
        EXPECT_EQ(got.block, want.block) << q;
        EXPECT_EQ(got.line, want.line) << q;
        EXPECT_EQ(got.index, want.index) << q;
    };
    const uint32_t per_block = (count + 2) / 3;
    for (uint32_t n = 0; n < count; ++n) {
        CorChar ch;
        ch.cp = pick(rng) == 0 ? -7 : 'a' + pick(rng);
        ch.font = fonts[pick(rng)];
        ch.size = sizes[pick(rng)];
        if (!placed.empty() && pick(rng) == 0) {
            const auto& p = placed[rng() % placed.size()];
            ch.origin = {p[0] + jitter(rng), p[1] + jitter(rng)};
        } else {
            ch.origin = {pos(rng), pos(rng)};
        }
        if (n % 500 == 7) ch.origin[0] = nan;
        if (n % 500 == 8) ch.origin[1] = inf;
        if (n % 500 == 9) ch.origin = {3e30f, 3e30f};
        const uint32_t b = n / per_block, l = 0;
        if (blocks[b].lines.empty()) blocks[b].lines.emplace_back();
        std::vector<CorChar>& line = blocks[b].lines[l].chars;
        const auto record = [&](const CorChar& c) {
            line.push_back(c);
            index.add(line.back(), b, l, static_cast<uint32_t>(line.size() - 1));
        };
        if (interleaved) {
            query(static_cast<int>(n), ch.cp, ch.font, ch.origin[0], ch.origin[1]);
            // Now and then a space is recorded between a glyph's lookup and the glyph, as a
            // synthetic space is.
            if (pick(rng) == 0) {
                CorChar space = ch;
                space.cp = ' ';
                space.origin = {ch.origin[0] - jitter(rng), ch.origin[1]};
                record(space);
            }
        }
        placed.push_back(ch.origin);
        record(ch);
    }
    for (int q = 0; q < 4000; ++q) {
        const int32_t cp = pick(rng) == 0 ? -7 : 'a' + pick(rng);
        const uint32_t font = fonts[pick(rng)];
        const auto& p = placed[rng() % placed.size()];
        float x = p[0] + jitter(rng) * 0.5f, y = p[1] + jitter(rng) * 0.5f;
        if (q % 97 == 0) x = nan;
        if (q % 89 == 0) {
            x = 3e30f;
            y = 3e30f;
        }
        query(q, cp, font, x, y);
    }
    return hits;
}

TEST(OverstrikeIndex, SameFirstHitAsAScanOfThePage) {
    for (const bool interleaved : {false, true}) {
        SCOPED_TRACE(interleaved ? "interleaved" : "all added first");
        OverstrikeIndex index;
        EXPECT_GT(compare_with_scan(index, 12345, interleaved), 500u);
        // A cleared index keeps its storage and must forget every character.
        index.clear();
        EXPECT_GT(compare_with_scan(index, 777, interleaved), 500u);
        // One that held a huge page gives its storage back and starts anew.
        std::vector<CorChar> many(100000);
        for (size_t i = 0; i < many.size(); ++i) {
            many[i].cp = 'a';
            many[i].size = 10;
            many[i].origin = {static_cast<float>(i % 1000) * 3.0f, static_cast<float>(i / 1000) * 3.0f};
            index.add(many[i], 0, 0, static_cast<uint32_t>(i));
        }
        index.clear();
        EXPECT_GT(compare_with_scan(index, 4242, interleaved), 500u);
        // Thousands of cells in a few regions: their slots spill far beyond their home window.
        index.clear();
        EXPECT_GT(compare_with_scan(index, 99, interleaved, 60.0f, 5000), 500u);
    }
}

// The duplicate rule of a finished page on two characters, in either page order: one of a code
// point other than the space less than a tenth of the other's size from it in x and in y.
bool duplicate_pair(const CorChar& p, const CorChar& q) {
    if (p.cp != q.cp || p.cp == 32) return false;
    const auto within = [&](const CorChar& earlier, const CorChar& later) {
        const float t = 0.1f * earlier.size;
        return std::fabs(earlier.origin[0] - later.origin[0]) < t && std::fabs(earlier.origin[1] - later.origin[1]) < t;
    };
    return within(p, q) || within(q, p);
}

// Characters looked up and then added, as placement does (an overstruck one is not added).
void look_up_and_add(OverstrikeIndex& index, std::vector<CorChar>& added, const CorChar& ch) {
    CorCharLocation hit;
    if (index.find_first(ch.cp, ch.font, ch.origin[0], ch.origin[1], ch.size, &hit)) return;
    added.push_back(ch);
    index.add(ch, 0, 0, static_cast<uint32_t>(added.size() - 1));
}

// A glyph whose size is infinite (a scale that overflowed a float) or not a number overstrikes
// only within a tenth of a page unit: in em it would lie within a tenth of everything.
TEST(OverstrikeIndex, SizesThatAreNotFiniteMeasureInPageUnits) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    CorChar placed;
    placed.cp = 'a';
    placed.origin = {100.0f, 100.0f};
    placed.size = 10.0f;
    struct Case {
        float x, size;
        bool hit;
    } cases[] = {{100.05f, inf, true}, {100.5f, inf, false}, {5000.0f, inf, false},
                 {100.05f, nan, true}, {100.5f, nan, false}, {100.5f, 10.0f, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(overstrikes(placed, 'a', 0, c.x, 100.0f, c.size), c.hit) << c.x << " " << c.size;
        for (const float first_size : {10.0f, inf}) {  // the bucket's grid made from either size
            OverstrikeIndex index;
            CorChar first = placed;
            first.size = first_size;
            index.add(first, 0, 0, 0);
            CorCharLocation found;
            EXPECT_EQ(index.find_first('a', 0, c.x, 100.0f, c.size, &found), c.hit) << c.x << " " << c.size;
        }
    }
}

TEST(OverstrikeIndex, PairsRecordOfSmallPages) {
    const auto ch = [](int32_t cp, float x, float size, uint32_t font = 0) {
        CorChar c;
        c.cp = cp;
        c.origin = {x, 100.0f};
        c.size = size;
        c.font = font;
        return c;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<CorChar> chars;
        bool pairs;
    } cases[] = {
        {"running text", {ch('a', 100, 10), ch('b', 105, 10), ch('a', 110, 10)}, false},
        {"just outside a tenth of the size", {ch('a', 100, 10), ch('a', 101.02f, 10)}, false},
        {"inside it, in another font", {ch('a', 100, 10), ch('a', 100.99f, 10, 1)}, true},
        {"overstruck in its own font", {ch('a', 100, 10), ch('a', 100.5f, 10)}, false},
        {"the earlier one larger", {ch('a', 100, 30), ch('a', 102.9f, 4)}, true},
        {"the later one larger", {ch('a', 100, 4), ch('a', 102.9f, 30, 1)}, true},
        {"a larger one elsewhere", {ch('a', 300, 30), ch('a', 100, 4), ch('a', 101, 4)}, false},
        {"spaces", {ch(' ', 100, 10, 0), ch(' ', 100.2f, 10, 1)}, false},
        {"sizes that are not numbers", {ch('a', 100, nan), ch('a', 100, nan, 1)}, false},
        {"one size not a number", {ch('a', 100, nan), ch('a', 100.5f, 10, 1)}, true},
        {"an infinite size", {ch('a', 100, std::numeric_limits<float>::infinity()), ch('a', 5000, 10, 1)}, false},
        {"an infinite size and a near one", {ch('a', 100, std::numeric_limits<float>::infinity()), ch('a', 100.5f, 10, 1)}, true},
        {"one too far out for the grid", {ch('a', 3e30f, 10), ch('a', 100, 10, 1)}, true},
    };
    OverstrikeIndex index;
    for (const Case& c : cases) {
        index.clear();
        std::vector<CorChar> added;
        for (const CorChar& k : c.chars) look_up_and_add(index, added, k);
        EXPECT_EQ(index.may_hold_pairs(), c.pairs) << c.what;
    }
    // A character added without its lookup leaves the pairs unknown.
    index.clear();
    index.add(ch('a', 100, 10), 0, 0, 0);
    EXPECT_TRUE(index.may_hold_pairs());
    index.clear();
    EXPECT_FALSE(index.may_hold_pairs());
}

// Random pages of a few code points, fonts and sizes, some crowded: whenever two added characters
// fall under the duplicate rule, the record says pairs may be held; many pages have none.
TEST(OverstrikeIndex, PairsRecordNeverMissesAPair) {
    std::mt19937 rng(2024);
    const float sizes[] = {2, 4, 10, 30, 0, std::numeric_limits<float>::quiet_NaN()};
    std::uniform_int_distribution<size_t> pick_size(0, std::size(sizes) - 1);
    std::uniform_int_distribution<int> pick(0, 3);
    OverstrikeIndex index;
    size_t with_pairs = 0, without = 0;
    for (int page = 0; page < 3000; ++page) {
        index.clear();
        const float extent = page % 3 == 0 ? 8.0f : page % 3 == 1 ? 40.0f : 300.0f;
        std::uniform_real_distribution<float> pos(0, extent);
        std::vector<CorChar> added;
        const int count = 2 + page % 40;
        for (int n = 0; n < count; ++n) {
            CorChar c;
            c.cp = pick(rng) == 0 ? ' ' : 'a' + pick(rng);
            c.font = static_cast<uint32_t>(pick(rng) % 2);
            c.size = sizes[page % 7 == 0 ? pick_size(rng) : 2];
            c.origin = {pos(rng), pos(rng)};
            look_up_and_add(index, added, c);
            if (pick(rng) == 0) {  // a synthetic space between a glyph's lookup and the next glyph
                CorChar space = c;
                space.cp = ' ';
                space.synthetic = true;
                index.add(space, 0, 0, 0);
            }
        }
        bool pair = false;
        for (size_t i = 0; i < added.size() && !pair; ++i)
            for (size_t j = i + 1; j < added.size() && !pair; ++j) pair = duplicate_pair(added[i], added[j]);
        if (pair) {
            EXPECT_TRUE(index.may_hold_pairs()) << page;
            ++with_pairs;
        } else if (!index.may_hold_pairs()) {
            ++without;
        }
    }
    EXPECT_GT(with_pairs, 300u);
    EXPECT_GT(without, 300u);
}

// A page of 100,000 glyphs, every one drawn twice (fake bold): prints the time, asserts only
// the result.
// Thousands of glyphs of one code point crowded into one cell of the grid (the cell is sized by
// the bucket's first glyph, here a huge one): each lookup walked the whole crowd, the square of
// its size in all. The lookups of a page test a bounded number of characters for each one
// recorded; below that bound they find what a scan finds.
TEST(OverstrikeIndex, ACrowdInOneCellIsLookedUpWithinABound) {
    OverstrikeIndex index;
    std::vector<CorChar> chars;
    chars.reserve(40001);
    const auto place = [&](float x, float y, float size) {
        CorChar ch;
        ch.cp = 'h';
        ch.size = size;
        ch.origin = {x, y};
        CorCharLocation hit{};
        const bool found = index.find_first(ch.cp, ch.font, x, y, size, &hit);
        if (!found) {
            chars.push_back(ch);
            index.add(chars.back(), 0, 0, static_cast<uint32_t>(chars.size() - 1));
        }
        return found;
    };
    EXPECT_FALSE(place(100, 100, 5000));
    // A glyph of size 5000 overstrikes what lies within 500 of it; these lie apart from each other.
    for (int row = 0; row < 100; ++row)
        for (int col = 0; col < 400; ++col) place(1000 + 0.6f * col, 100 + 0.6f * row, 1);
    EXPECT_EQ(chars.size(), 40001u);
    EXPECT_LE(index.tested(), (size_t{1} << 18) + 33 * chars.size());
    // The big glyph drawn again is still found first.
    CorCharLocation hit{};
    index.clear();
    chars.clear();
    EXPECT_FALSE(place(100, 100, 5000));
    EXPECT_FALSE(place(1000, 100, 1));
    EXPECT_TRUE(index.find_first('h', 0, 100.5f, 100, 24, &hit));
    EXPECT_EQ(hit.index, 0u);
}

TEST(OverstrikeIndex, LargePageTiming) {
    CorTextExtractor ex;
    ex.begin_page(1000, 100000);
    const auto start = std::chrono::steady_clock::now();
    size_t glyphs = 0;
    for (int line = 0; line < 1000; ++line) {
        ex.hint_new_text_obj();
        const float y = 99000 - 12.0f * static_cast<float>(line);
        for (int i = 0; i < 100; ++i) {
            const int32_t cp = 'a' + (i * 7 + line) % 5;  // few distinct glyphs: crowded buckets
            const float x = 10 + 5.0f * static_cast<float>(i);
            testing::put(ex, {cp, x, y});
            testing::put(ex, {cp, x + 0.3f, y});
            ++glyphs;
        }
    }
    CorPage page = ex.finish_page();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("placed and finished %zu glyphs (each drawn twice) in %.3f s\n", glyphs, seconds);
    size_t chars = 0;
    for (const auto& b : page.blocks)
        for (const auto& l : b.lines) chars += l.chars.size();
    EXPECT_EQ(chars, glyphs);
    EXPECT_TRUE(page.blocks[0].lines[0].chars[0].bold);
}

}  // namespace
}  // namespace CorExtract
