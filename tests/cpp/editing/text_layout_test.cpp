#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <set>
#include <mutex>
#include <stdexcept>

#include "editing/insert_text/font_cache.h"
#include "editing/insert_text/font_choice.h"
#include "editing/insert_text/measure_text_width.h"
#include "editing/insert_text/shaping_mutex.h"
#include "editing/insert_text/text_layout.h"
#include "tests/cpp/editing/shaping_test_support.h"

using namespace Corvane;
using shaping_test::kDejaVuSans;
using shaping_test::kNimbusSans;
using shaping_test::ScratchDir;

namespace {

const std::string kShalom = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";  // shin lamed vav final-mem
const std::string kOlam = "\xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D";    // ayin vav lamed final-mem

// Loads NimbusSans (no Hebrew) and, when asked, DejaVu Sans into the process-wide cache.
class TextLayoutTest : public ::testing::Test {
  protected:
    void load(bool with_dejavu) {
        if (!shaping_test::have(kNimbusSans) || (with_dejavu && !shaping_test::have(kDejaVuSans)))
            GTEST_SKIP() << "fonts not installed";
        dir_.link(kNimbusSans, "nimbus.otf");
        if (with_dejavu) dir_.link(kDejaVuSans, "dejavu.ttf");
        clear_font_cache();
        ASSERT_TRUE(prepare_font_cache(dir_.str()));
    }
    void TearDown() override { clear_font_cache(); }

    std::vector<ShapedLine> layout(const std::string& text, const std::string& family, float size = 10.0f,
                                   float max_width = 1e9f) {
        task_.font_family = family;
        std::lock_guard<std::mutex> lock(shaping_mutex);
        return layout_text(text, resolve_task_font(task_), size, max_width);
    }

    static uint32_t gid_of(const VisualGlyph& g, uint32_t cp) { return FT_Get_Char_Index(g.slot->face, cp); }

    static float advance_sum(const ShapedLine& line) {
        float sum = 0;
        for (const VisualGlyph& g : line.glyphs) sum += g.x_advance;
        return sum;
    }

    ScratchDir dir_;
    CorInsertTextTask task_;
};

}  // namespace

TEST_F(TextLayoutTest, EmptyTextGivesNoLinesAndNoResolverCall) {
    int calls = 0;
    FontResolver counting = [&](std::vector<uint32_t>&) -> FontSlot* {
        ++calls;
        return nullptr;
    };
    EXPECT_TRUE(layout_text("", counting, 10, 1e9f).empty());
    EXPECT_EQ(calls, 0);
}

TEST_F(TextLayoutTest, OneLineWidthIsTheSumOfAdvancesAndMatchesMeasurement) {
    load(false);
    const std::string text = "Hello, World AV";
    auto lines = layout(text, "Nimbus Sans", 12.0f);
    ASSERT_EQ(lines.size(), 1u);
    const ShapedLine& line = lines[0];
    EXPECT_TRUE(line.text.empty());
    ASSERT_EQ(line.glyphs.size(), text.size());
    EXPECT_FLOAT_EQ(line.width, advance_sum(line));
    // Measurement rounds each advance to 1/64 point; layout keeps font units.
    EXPECT_NEAR(line.width, MeasureTextWidth(text, kNimbusSans, 12.0f, false, false), text.size() / 64.0f);
    // Kerning: the V moves back under the A (both advance 667 units).
    const VisualGlyph& a = line.glyphs[text.size() - 2];
    EXPECT_EQ(a.gid, gid_of(a, 'A'));
    EXPECT_LT(a.x_advance, 667 * 12 / 1000.0f - 0.1f);
    EXPECT_EQ(a.font_name, &a.slot->resource_name);
}

TEST_F(TextLayoutTest, LineFeedsMakeLinesAndEmptyLines) {
    load(false);
    auto lines = layout("a\n\nb", "Nimbus Sans");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].glyphs.size(), 1u);
    EXPECT_TRUE(lines[1].glyphs.empty());
    EXPECT_EQ(lines[1].width, 0.0f);
    EXPECT_EQ(lines[2].glyphs.size(), 1u);
    EXPECT_EQ(layout("a\n", "Nimbus Sans").size(), 1u);
}

TEST_F(TextLayoutTest, BreaksAtSpacesWithinTheWidth) {
    load(false);
    const float words = layout("aaa bbb", "Nimbus Sans")[0].width;
    const float with_space = layout("aaa bbb ", "Nimbus Sans")[0].width;

    // The c overflows after the space, or the space itself overflows: either way the line ends
    // without the space it broke at, and the next line does not start with it.
    for (float limit : {with_space + 0.01f, words + 0.01f}) {
        auto lines = layout("aaa bbb ccc", "Nimbus Sans", 10.0f, limit);
        ASSERT_EQ(lines.size(), 2u) << limit;
        EXPECT_EQ(lines[0].glyphs.size(), 7u);
        EXPECT_FLOAT_EQ(lines[0].width, words);
        EXPECT_EQ(lines[1].glyphs.size(), 3u);
    }
    // Several spaces at the break go with it.
    auto lines = layout("aaa bbb   ccc", "Nimbus Sans", 10.0f, words + 0.01f);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].glyphs.size(), 7u);
    EXPECT_EQ(lines[1].glyphs.size(), 3u);

    // A word wider than the limit is cut between glyphs, at least one glyph per line.
    const float three = layout("aaa", "Nimbus Sans")[0].width;
    lines = layout("aaaaaaaa", "Nimbus Sans", 10.0f, three + 0.01f);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].glyphs.size(), 3u);
    EXPECT_EQ(lines[2].glyphs.size(), 2u);
    EXPECT_EQ(layout("abc", "Nimbus Sans", 10.0f, 0.0f).size(), 3u);

    // The word moved after a space, together with the glyph that overflowed, is still too wide:
    // it is cut too instead of overflowing.
    const float i_space_bb = layout("i bb", "Nimbus Sans")[0].width;
    lines = layout("i bbb", "Nimbus Sans", 10.0f, i_space_bb + 0.01f);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].glyphs.size(), 1u);
    EXPECT_EQ(lines[1].glyphs.size(), 2u);
    EXPECT_EQ(lines[2].glyphs.size(), 1u);
    for (const ShapedLine& l : lines) EXPECT_LE(l.width, i_space_bb + 0.01f);

    // Every line fits, none starts or ends with a space, and no glyph but the spaces of the
    // breaks (one per break here) is lost.
    const std::string para = "the quick brown fox jumps over the lazy dog and keeps running far away";
    lines = layout(para, "Nimbus Sans", 10.0f, 60.0f);
    size_t glyphs = 0;
    for (const ShapedLine& l : lines) {
        EXPECT_LE(l.width, 60.0f);
        ASSERT_FALSE(l.glyphs.empty());
        EXPECT_NE(l.glyphs.front().gid, gid_of(l.glyphs.front(), ' '));
        EXPECT_NE(l.glyphs.back().gid, gid_of(l.glyphs.back(), ' '));
        glyphs += l.glyphs.size();
    }
    EXPECT_EQ(glyphs + lines.size() - 1, para.size());
    EXPECT_GT(lines.size(), 3u);
}

TEST_F(TextLayoutTest, RightToLeftRunsComeInDrawingOrder) {
    load(true);
    // Hebrew: Nimbus Sans has none, so DejaVu Sans draws it.
    auto lines = layout(kShalom, "Nimbus Sans");
    ASSERT_EQ(lines.size(), 1u);
    const auto& g = lines[0].glyphs;
    ASSERT_EQ(g.size(), 4u);
    EXPECT_EQ(g[0].slot->family, "dejavusans");
    const uint32_t visual[] = {0x5DD, 0x5D5, 0x5DC, 0x5E9};  // final-mem first, shin last
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(g[i].gid, gid_of(g[i], visual[i])) << i;

    // Mixed: "ab" stays left, the Hebrew word is reversed in place, "cd" follows.
    lines = layout("ab " + kShalom + " cd", "Nimbus Sans");
    ASSERT_EQ(lines.size(), 1u);
    const auto& m = lines[0].glyphs;
    ASSERT_EQ(m.size(), 10u);
    const uint32_t mixed[] = {'a', 'b', ' ', 0x5DD, 0x5D5, 0x5DC, 0x5E9, ' ', 'c', 'd'};
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(m[i].gid, gid_of(m[i], mixed[i])) << i;
    EXPECT_EQ(m[0].slot->family, "nimbussans");
}

TEST_F(TextLayoutTest, RightToLeftTextStartsOnTheFirstLine) {
    load(true);
    const float first = layout(kShalom + " ", "DejaVu Sans")[0].width;
    auto lines = layout(kShalom + " " + kOlam, "DejaVu Sans", 10.0f, first + 0.01f);
    ASSERT_EQ(lines.size(), 2u);
    auto holds = [&](const ShapedLine& l, uint32_t cp) {
        for (const VisualGlyph& g : l.glyphs)
            if (g.gid == gid_of(g, cp)) return true;
        return false;
    };
    EXPECT_TRUE(holds(lines[0], 0x5E9));   // shin: first word
    EXPECT_FALSE(holds(lines[0], 0x5E2));  // ayin: second word
    EXPECT_TRUE(holds(lines[1], 0x5E2));
    // Drawing order of the second line: final-mem at the left, ayin at the right.
    EXPECT_EQ(lines[1].glyphs.front().gid, gid_of(lines[1].glyphs.front(), 0x5DD));
    EXPECT_EQ(lines[1].glyphs.back().gid, gid_of(lines[1].glyphs.back(), 0x5E2));
}

TEST_F(TextLayoutTest, ArabicIsShapedInContextualForms) {
    load(true);
    const std::string salam = "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85";  // seen lam alef meem
    auto lines = layout(salam, "DejaVu Sans");
    ASSERT_EQ(lines.size(), 1u);
    const auto& g = lines[0].glyphs;
    ASSERT_FALSE(g.empty());
    // The rightmost glyph is the initial form of seen, not its nominal glyph.
    EXPECT_NE(g.back().gid, gid_of(g.back(), 0x633));
    EXPECT_NE(g.back().gid, 0u);
}

TEST_F(TextLayoutTest, GlyphsRecordTheirCodePoints) {
    load(true);
    // The fi ligature, inside a text and closing it.
    auto lines = layout("fix", "DejaVu Sans");
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].glyphs.size(), 2u);
    FontSlot* slot = lines[0].glyphs[0].slot;
    const uint32_t fi = lines[0].glyphs[0].gid;
    EXPECT_EQ(slot->glyph_unicodes.at(fi), (std::vector<uint32_t>{'f', 'i'}));
    slot->glyph_unicodes.clear();
    lines = layout("fi", "DejaVu Sans");
    ASSERT_EQ(lines[0].glyphs.size(), 1u);
    EXPECT_EQ(slot->glyph_unicodes.at(fi), (std::vector<uint32_t>{'f', 'i'}));

    // A glyph met again keeps its first mapping.
    const uint32_t x = FT_Get_Char_Index(slot->face, 'x');
    slot->glyph_unicodes[x] = {'y'};
    layout("x", "DejaVu Sans");
    EXPECT_EQ(slot->glyph_unicodes.at(x), (std::vector<uint32_t>{'y'}));

    // Right-to-left clusters map each letter to its own code point.
    layout(kShalom, "DejaVu Sans");
    EXPECT_EQ(slot->glyph_unicodes.at(FT_Get_Char_Index(slot->face, 0x5E9)), (std::vector<uint32_t>{0x5E9}));
    EXPECT_EQ(slot->glyph_unicodes.at(FT_Get_Char_Index(slot->face, 0x5DD)), (std::vector<uint32_t>{0x5DD}));
}

TEST_F(TextLayoutTest, UncoveredCodePointIsShapedAloneInTheChosenSlot) {
    load(false);
    int calls = 0;
    std::vector<std::vector<uint32_t>> seen;
    FontResolver base = resolve_task_font(task_);
    FontResolver counting = [&](std::vector<uint32_t>& cps) {
        ++calls;
        seen.push_back(cps);
        return base(cps);
    };
    std::vector<ShapedLine> lines;
    {
        std::lock_guard<std::mutex> lock(shaping_mutex);
        lines = layout_text("a\xC9\x90 b", counting, 10.0f, 1e9f);  // U+0250 is Latin but not in the font
    }
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].glyphs.size(), 4u);
    EXPECT_EQ(lines[0].glyphs[1].gid, 0u);
    // "a"; then U+0250 and the rest, whose font lacks U+0250, so U+0250 is asked about alone
    // (no font has it either); then " b" (a space never cuts).
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(seen[1], (std::vector<uint32_t>{0x250, ' ', 'b'}));
    EXPECT_EQ(seen[2], (std::vector<uint32_t>{0x250}));
}

TEST_F(TextLayoutTest, ScriptPiecesAreResolvedSeparately) {
    load(false);
    std::vector<std::vector<uint32_t>> seen;
    FontResolver base = resolve_task_font(task_);
    FontResolver counting = [&](std::vector<uint32_t>& cps) {
        seen.push_back(cps);
        return base(cps);
    };
    std::lock_guard<std::mutex> lock(shaping_mutex);
    layout_text("e\xCC\x81 12", counting, 10.0f, 1e9f);  // Latin, combining mark, Common
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].size(), 5u);  // one piece (the font lacks the mark, which is shaped alone)
    seen.clear();
    layout_text("ab\xCE\xB1\xCE\xB2", counting, 10.0f, 1e9f);  // Latin then Greek
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], (std::vector<uint32_t>{0x3B1, 0x3B2}));
}

TEST_F(TextLayoutTest, ResolutionPassMarksUsedFontsAndCodePoints) {
    load(true);
    task_.font_family = "Nimbus Sans";
    FontResolver recorder = [this](std::vector<uint32_t>& cps) { return record_used_font(task_, cps); };
    {
        std::lock_guard<std::mutex> lock(shaping_mutex);
        layout_text("Hi " + kShalom, recorder, 10.0f, 1e9f);
    }
    FontSlot* nimbus = find_font_by_family(0, 0, "nimbussans");
    FontSlot* dejavu = find_font_by_family(0, 0, "dejavusans");
    ASSERT_TRUE(nimbus && dejavu);
    EXPECT_TRUE(nimbus->used);
    EXPECT_TRUE(dejavu->used);
    EXPECT_TRUE(nimbus->used_codepoints.count('H'));
    EXPECT_TRUE(dejavu->used_codepoints.count(0x5E9));
    EXPECT_FALSE(nimbus->used_codepoints.count(0x5E9));
    reset_font_call_state();
    EXPECT_FALSE(nimbus->used || dejavu->used);
}

TEST_F(TextLayoutTest, HugeTextWithManyFontFallbacksStaysLinear) {
    load(false);
    // Every second code point is missing from the only font: one shaping item per code point.
    std::string text;
    for (int i = 0; i < 50000; ++i) text += "a\xC9\x90";
    task_.font_family = "Nimbus Sans";
    FontResolver recorder = [this](std::vector<uint32_t>& cps) { return record_used_font(task_, cps); };
    // The thread's own processor time, best of two: a machine busy with other tests stretches
    // wall time, and did make this comparison fail.
    auto thread_seconds = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    };
    auto timed_layout = [&](const std::string& t, size_t expected_glyphs) {
        double best = 0.0;
        for (int run = 0; run < 2; ++run) {
            std::vector<ShapedLine> lines;
            std::lock_guard<std::mutex> lock(shaping_mutex);
            const double start = thread_seconds();
            lines = layout_text(t, recorder, 10.0f, 1e9f);
            const double seconds = thread_seconds() - start;
            best = run == 0 ? seconds : std::min(best, seconds);
            EXPECT_EQ(lines.size(), 1u);
            if (!lines.empty()) {
                EXPECT_EQ(lines[0].glyphs.size(), expected_glyphs);
            }
        }
        return best;
    };
    const double quarter = timed_layout(text.substr(0, text.size() / 4), 25000);
    const double whole = timed_layout(text, 100000);
    // Four times the text: about four times the time (a quadratic walk takes sixteen).
    EXPECT_LT(whole, 8 * quarter + 0.05);

    // A long covered text is still shaped as one item: kerning across the whole stretch.
    std::string long_text;
    for (int i = 0; i < 1000; ++i) long_text += "AV ";
    auto one = layout(long_text, "Nimbus Sans");
    ASSERT_EQ(one.size(), 1u);
    size_t kerned = 0;
    for (const VisualGlyph& g : one[0].glyphs)
        if (g.gid == gid_of(g, 'A') && g.x_advance < 6.67f - 0.1f) ++kerned;
    EXPECT_EQ(kerned, 1000u);
}

TEST_F(TextLayoutTest, NullResolverResultStillKeepsLineBreaks) {
    FontResolver none = [](std::vector<uint32_t>&) -> FontSlot* { return nullptr; };
    std::lock_guard<std::mutex> lock(shaping_mutex);
    auto lines = layout_text("ab\ncd", none, 10.0f, 1e9f);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].glyphs.size(), 2u);
    EXPECT_EQ(lines[0].glyphs[0].slot, nullptr);
    EXPECT_EQ(lines[0].glyphs[0].font_name, nullptr);
    EXPECT_THROW(layout_text("ab", FontResolver(), 10.0f, 1e9f), std::bad_function_call);
    FontResolver failing = [](std::vector<uint32_t>&) -> FontSlot* { throw std::runtime_error("resolver failed"); };
    EXPECT_THROW(layout_text("ab \xD7\xA9 cd", failing, 10.0f, 1e9f), std::runtime_error);
}

TEST_F(TextLayoutTest, ARightToLeftLineBrokenAtASpaceKeepsNoSpaceAtEitherEnd) {
    load(true);
    // A right-to-left paragraph with Latin words; the break falls after the space between them.
    const std::string text = kShalom + " abc def";
    auto whole = layout(text, "DejaVu Sans");
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].paragraph_level, 1);
    float up_to_second_space = advance_sum(whole[0]) + 0.5f;  // "d" is the first glyph that overflows
    for (const VisualGlyph& g : whole[0].glyphs)
        if (g.gid == gid_of(g, 'd') || g.gid == gid_of(g, 'e') || g.gid == gid_of(g, 'f')) up_to_second_space -= g.x_advance;
    auto lines = layout(text, "DejaVu Sans", 10.0f, up_to_second_space);
    ASSERT_EQ(lines.size(), 2u);
    // The space of the break is gone: "abc" opens the line at the paragraph's far end (the
    // left); the one space left is the one between "abc" and the Hebrew word.
    const VisualGlyph& first = lines[0].glyphs.front();
    EXPECT_EQ(first.gid, gid_of(first, 'a'));
    size_t spaces = 0;
    for (const VisualGlyph& g : lines[0].glyphs) spaces += g.gid == gid_of(g, ' ');
    EXPECT_EQ(spaces, 1u);
    EXPECT_EQ(lines[1].glyphs.front().gid, gid_of(lines[1].glyphs.front(), 'd'));
    auto ltr = layout("abc " + kShalom, "DejaVu Sans");
    EXPECT_EQ(ltr[0].paragraph_level, 0);
}

TEST_F(TextLayoutTest, GlyphZeroMapsToNoTextAndIsReported) {
    load(false);
    task_.font_family = "Nimbus Sans";
    FontResolver recorder = [this](std::vector<uint32_t>& cps) { return record_used_font(task_, cps); };
    std::set<uint32_t> uncovered;
    {
        std::lock_guard<std::mutex> lock(shaping_mutex);
        // Hangul and Hebrew are not in the only font; the line feed is not a character to draw.
        layout_text("\xED\x95\x9C\xED\x95\x9C a\n" + kShalom, recorder, 10.0f, 1e9f, &uncovered);
    }
    EXPECT_EQ(uncovered, (std::set<uint32_t>{0xD55C, 0x5D5, 0x5DC, 0x5DD, 0x5E9}));
    FontSlot* nimbus = find_font_by_family(0, 0, "nimbussans");
    ASSERT_TRUE(nimbus);
    EXPECT_FALSE(nimbus->glyph_unicodes.count(0));
    EXPECT_TRUE(nimbus->glyph_unicodes.count(FT_Get_Char_Index(nimbus->face, 'a')));
}
