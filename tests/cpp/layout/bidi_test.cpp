/*
 * Checks how the bidi resolver cuts a text into runs of one level and one script, and which base
 * direction it reports. Most tests go through one helper that passes code points to the resolver,
 * gathers the runs its callback receives and spreads each run's level over the positions it
 * covers, so a test can compare whole runs or single positions. The last test calls the paragraph
 * and whitespace steps directly on arrays of classes.
 */
#include "layout/bidi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/ucdn.h"

namespace {

struct LevelRun {
    size_t start, length;
    int level, script;
    bool operator==(const LevelRun&) const = default;
};

// A level of -1 marks a position that no run covered. The direction goes in as the request, where
// 3 asks for detection, and comes out as the resolver left it.
struct Result {
    std::vector<LevelRun> runs;
    std::vector<int> levels;
    int direction;
};

Result fragment(const std::vector<uint32_t>& text, int direction, int flags = 0) {
    struct Ctx { const uint32_t* base; Result* r; };
    Result r{{}, std::vector<int>(text.size(), -1), direction};
    Ctx ctx{text.data(), &r};
    // The callback captures nothing, so its state travels through the void pointer; ctx and r only
    // have to outlive this call.
    cv_bidi_fragment_text(nullptr, text.data(), text.size(), &r.direction,
                          [](const uint32_t* run, size_t n, int level, int script, void* arg) {
                              auto* c = static_cast<Ctx*>(arg);
                              // The subtraction gives an index only because the runs point into
                              // the caller's own text array.
                              size_t start = static_cast<size_t>(run - c->base);
                              c->r->runs.push_back({start, n, level, script});
                              for (size_t i = 0; i < n; ++i) c->r->levels[start + i] = level;
                          },
                          &ctx, flags);
    return r;
}

std::vector<uint32_t> u32(const std::u32string& s) { return {s.begin(), s.end()}; }

TEST(Bidi, HebrewOnlyDetectsRightToLeft) {
    Result r = fragment(u32(U"\u05D0\u05D1\u05D2"), 3);
    EXPECT_EQ(r.direction, 1);
    ASSERT_EQ(r.runs.size(), 1u);
    EXPECT_EQ(r.runs[0], (LevelRun{0, 3, 1, UCDN_SCRIPT_HEBREW}));
}

TEST(Bidi, LatinSpaceHebrewBaseLeftToRight) {
    Result r = fragment(u32(U"abc \u05D0\u05D1\u05D2"), 0);
    ASSERT_EQ(r.runs.size(), 2u);
    // The space between the two scripts takes base level 0 and joins the Latin run, which is why
    // that run has length 4.
    EXPECT_EQ(r.runs[0], (LevelRun{0, 4, 0, UCDN_SCRIPT_LATIN}));
    EXPECT_EQ(r.runs[1], (LevelRun{4, 3, 1, UCDN_SCRIPT_HEBREW}));
}

TEST(Bidi, LevelsOfMixedTexts) {
    struct Case { const char* name; std::u32string text; int direction; std::vector<int> levels; int detected; };
    const Case cases[] = {
        {"digits inside Arabic, base 1", U"\u0627\u0644 123 \u0628", 1, {1, 1, 1, 2, 2, 2, 1, 1}, 1},
        {"TAB in RTL text is R with base 1", U"\u05D0\t\u05D1", 1, {1, 1, 1}, 1},
        {"TAB in RTL text is L with base 0", U"\u05D0\t\u05D1", 0, {1, 0, 1}, 0},
        {"quoted Hebrew in English is one embedding", U"a \"\u05D0 \u05D1\" b", 0, {0, 0, 1, 1, 1, 1, 1, 0, 0}, 0},
        {"quotes without mixed text stay neutral", U"a \"b\" c", 0, {0, 0, 0, 0, 0, 0, 0}, 0},
        {"RLI opens an embedding like RLE", U"a\u2067b\u2069c", 0, {0, 1, 2, 2, 2}, 0},
        {"detection skips neutrals and digits", U"1 \u05D0", 3, {2, 1, 1}, 1},
        {"no strong character detects left-to-right", U"12 !", 3, {0, 0, 0, 0}, 0},
        {"European number after Arabic letter becomes AN", U"\u0627 1", 0, {1, 1, 2}, 0},
        {"second paragraph keeps the first one's base", U"\u05D0\u2029a", 3, {1, 1, 2}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Result r = fragment(u32(c.text), c.direction);
        EXPECT_EQ(r.levels, c.levels);
        // With a requested direction of 0 or 1 the value must come back unchanged; only 3 is
        // replaced by the detected one.
        EXPECT_EQ(r.direction, c.detected);
    }
}

TEST(Bidi, NestingStopsAtLevel125) {
    std::vector<uint32_t> text(126, 0x202B);  // RLE
    text.push_back('a');
    Result r = fragment(text, 0);
    EXPECT_EQ(r.levels.back(), 126);  // L at odd level 125 takes 126
    // 63 RLEs fit (levels 1 to 125); the PDFs of the 63 overflowed ones close nothing, the
    // next one closes level 125.
    text.insert(text.end(), 63, 0x202C);
    text.push_back('b');
    r = fragment(text, 0);
    EXPECT_EQ(r.levels.back(), 126);
    text.push_back(0x202C);
    text.push_back('c');
    r = fragment(text, 0);
    // With level 125 closed the enclosing embedding is 123, and a Latin letter at an odd level
    // goes one up, to 124.
    EXPECT_EQ(r.levels.back(), 124);
}

TEST(Bidi, ScriptRunsWithinOneLevel) {
    Result r = fragment(u32(U"ab 12, cd"), 0);
    ASSERT_EQ(r.runs.size(), 1u);
    // Digits, spaces and the comma have no script of their own and join the Latin around them, so
    // the text stays one run.
    EXPECT_EQ(r.runs[0].script, UCDN_SCRIPT_LATIN);
    r = fragment(u32(U"ab\u03B1\u03B2"), 0);
    // Both halves are at level 0; the change of script alone splits them.
    ASSERT_EQ(r.runs.size(), 2u);
    EXPECT_EQ(r.runs[0], (LevelRun{0, 2, 0, UCDN_SCRIPT_LATIN}));
    EXPECT_EQ(r.runs[1], (LevelRun{2, 2, 0, UCDN_SCRIPT_GREEK}));
    // Neutrals alone take the guess for their block.
    r = fragment(u32(U"12"), 0);
    ASSERT_EQ(r.runs.size(), 1u);
    EXPECT_EQ(r.runs[0].script, UCDN_SCRIPT_LATIN);
    r = fragment(u32(U"\u2013"), 0);
    EXPECT_EQ(r.runs[0].script, UCDN_SCRIPT_COMMON);
    r = fragment(u32(U"\U0001F600"), 0);  // beyond the BMP: no guess
    EXPECT_EQ(r.runs[0].script, UCDN_SCRIPT_COMMON);
}

TEST(Bidi, NothingHappensWithoutInput) {
    int calls = 0;
    cv_bidi_direction dir = 3;
    const uint32_t text[] = {'a'};
    auto cb = [](const uint32_t*, size_t, int, int, void* arg) { ++*static_cast<int*>(arg); };
    // Zero length, null text and a null callback must each return early and leave dir at 3. The
    // last call has all three and shows that dir does change to 0 for 'a'.
    cv_bidi_fragment_text(nullptr, text, 0, &dir, cb, &calls, 0);
    cv_bidi_fragment_text(nullptr, nullptr, 1, &dir, cb, &calls, 0);
    cv_bidi_fragment_text(nullptr, text, 1, &dir, nullptr, &calls, 0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(dir, 3);
    cv_bidi_fragment_text(nullptr, text, 1, &dir, cb, &calls, 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(dir, 0);
}

// The literal is split after \x1F because a hex escape would also swallow the 'a' as a digit.
TEST(Bidi, KeptSeparatorsResolveLikeNeutrals) {
    // With separators kept, S and WS reach the weak rules, which report them and resolve them
    // as neutrals; the levels must match the default handling.
    const auto text = u32(U"\u05D0 \u05D1\x1F" U"a");
    testing::internal::CaptureStderr();
    Result kept = fragment(text, 0, CV_BIDI_FLAG_KEEP_SEPARATORS);
    std::string err = testing::internal::GetCapturedStderr();
    // Index 1 is the space, the first separator the weak rules meet.
    EXPECT_NE(err.find("error: pcls[1] > BN (12)"), std::string::npos);
    EXPECT_EQ(kept.levels, fragment(text, 0).levels);
}

TEST(Bidi, ParagraphsAndWhitespaceHelpers) {
    uint8_t classes[] = {CV_BIDI_L, CV_BIDI_B, CV_BIDI_R};
    // The count includes the separator: L and B make 2, and the B is rewritten in place as BN. The
    // next call starts at that offset and, finding no separator, returns the whole remaining
    // length, 1.
    EXPECT_EQ(cv_bidi_resolve_paragraphs(classes, 3), 2u);
    EXPECT_EQ(classes[1], CV_BIDI_BN);
    EXPECT_EQ(cv_bidi_resolve_paragraphs(classes + 2, 1), 1u);

    const uint8_t original[] = {CV_BIDI_R, CV_BIDI_WS, CV_BIDI_S, CV_BIDI_R, CV_BIDI_WS, CV_BIDI_WS};
    int levels[] = {1, 1, 1, 1, 1, 1};
    cv_bidi_resolve_whitespace(0, original, levels, 6);
    // The S at index 2, the space before it and the two trailing spaces fall back to base level 0;
    // the two R positions keep 1.
    EXPECT_EQ(std::vector<int>(levels, levels + 6), (std::vector<int>{1, 0, 0, 1, 0, 0}));
}

}  // namespace
