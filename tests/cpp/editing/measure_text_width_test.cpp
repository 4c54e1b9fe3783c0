/*
 * Checks the width in points that MeasureTextWidth returns for a text, a font file and a size.
 * Expected values come from the advances of Nimbus Sans glyphs or from a second measurement that
 * must agree, such as a shorter text, another size or a single-threaded call. Input that cannot be
 * measured must give zero. Tests are skipped when the font they need is not installed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "editing/insert_text/measure_text_width.h"
#include "tests/cpp/editing/shaping_test_support.h"

using Corvane::MeasureTextWidth;
using shaping_test::kDejaVuSans;
using shaping_test::kNimbusSans;

namespace {

float measure(const std::string& text, const std::string& font, float size) {
    return MeasureTextWidth(text, font, size, false, false);
}

}  // namespace

TEST(MeasureTextWidth, EmptyOrUnusableInputGivesZero) {
    SKIP_WITHOUT_FONT(kNimbusSans);
    shaping_test::ScratchDir dir;
    // Nothing opens the pipe for writing, so an ordinary blocking open for reading would hang the
    // test here.
    ASSERT_EQ(mkfifo((dir.path() / "pipe.otf").c_str(), 0600), 0);
    const std::pair<std::string, std::string> cases[] = {
        {"", kNimbusSans},
        {"Hello", ""},
        {"Hello", "/nonexistent/font.otf"},
        {"Hello", dir.str()},                              // a directory
        {"Hello", (dir.path() / "pipe.otf").string()},     // a FIFO must not block
        {"Hello", "/etc/hostname"},                        // not a font
        {"Hello", kNimbusSans + std::string(1, '\0') + "x"},  // a NUL inside the path
    };
    for (const auto& [text, path] : cases) EXPECT_EQ(measure(text, path, 12.0f), 0.0f) << path;
    // NaN compares false with everything, so a check for size <= 0 alone would let it through;
    // infinity passes such a check as well.
    for (float size : {0.0f, -12.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        EXPECT_EQ(measure("Hello", kNimbusSans, size), 0.0f) << size;
}

TEST(MeasureTextWidth, AdvancesInPointsWithKerning) {
    SKIP_WITHOUT_FONT(kNimbusSans);
    // H advances 722 units of 1000; FreeType rounds each advance to 1/64 point.
    EXPECT_NEAR(measure("H", kNimbusSans, 10.0f), 7.22f, 1.0f / 64);
    // Every H is rounded alike and the pair has no kerning, so four cost exactly four times one.
    EXPECT_NEAR(measure("HHHH", kNimbusSans, 10.0f), 4 * measure("H", kNimbusSans, 10.0f), 1e-4);
    // A and V advance 667 units each; the kerning pair pulls them together.
    EXPECT_LT(measure("AV", kNimbusSans, 10.0f), 2 * 6.67f - 0.2f);
    // A alone has its full advance, so the shortfall of "AV" below 13.34 (at least 0.2) comes from
    // kerning and not from a narrow glyph.
    EXPECT_NEAR(measure("A", kNimbusSans, 10.0f), 6.67f, 1.0f / 64);
}

TEST(MeasureTextWidth, StyleFlagsChangeNothing) {
    SKIP_WITHOUT_FONT(kNimbusSans);
    const float plain = measure("Style test", kNimbusSans, 11.0f);
    EXPECT_GT(plain, 0.0f);
    // Exact equality is meant: the flags must not alter the measurement at all.
    EXPECT_EQ(MeasureTextWidth("Style test", kNimbusSans, 11.0f, true, false), plain);
    EXPECT_EQ(MeasureTextWidth("Style test", kNimbusSans, 11.0f, false, true), plain);
    EXPECT_EQ(MeasureTextWidth("Style test", kNimbusSans, 11.0f, true, true), plain);
}

TEST(MeasureTextWidth, SizeIsTruncatedToSixtyFourthsOfAPoint) {
    SKIP_WITHOUT_FONT(kNimbusSans);
    // 10.99 * 64 is 703.36, which becomes 703 sixty-fourths, or 10.984375 points. The next step,
    // 704 / 64 = 11 points, must give another width.
    EXPECT_EQ(measure("Hello World", kNimbusSans, 10.99f), measure("Hello World", kNimbusSans, 703.0f / 64));
    EXPECT_NE(measure("Hello World", kNimbusSans, 10.99f), measure("Hello World", kNimbusSans, 704.0f / 64));
}

TEST(MeasureTextWidth, SizesOutsideFreeTypeRangeStayProportional) {
    SKIP_WITHOUT_FONT(kNimbusSans);
    // Must be above zero, or the half-size comparison would also hold for two failed measurements.
    const float at_one = measure("Hello", kNimbusSans, 1.0f);
    ASSERT_GT(at_one, 0.0f);
    // FreeType would measure anything below one point at one point.
    EXPECT_FLOAT_EQ(measure("Hello", kNimbusSans, 0.5f), at_one / 2);
    const float at_100 = measure("Hello", kNimbusSans, 100.0f);
    // Compared as width per point with the result at 100 points, within one part in a thousand.
    const float huge = measure("Hello", kNimbusSans, 1e6f);
    EXPECT_TRUE(std::isfinite(huge));
    EXPECT_NEAR(huge / 1e6f, at_100 / 100.0f, at_100 / 100.0f * 1e-3);
}

TEST(MeasureTextWidth, StopsAtEmbeddedNul) {
    SKIP_WITHOUT_FONT(kNimbusSans);
    // The length 5 is needed: without it the string constructor would itself stop at the NUL, and
    // the test would compare "ab" with "ab".
    EXPECT_EQ(measure(std::string("ab\0cd", 5), kNimbusSans, 12.0f), measure("ab", kNimbusSans, 12.0f));
}

TEST(MeasureTextWidth, RightToLeftTextIsPositiveSumOfAdvances) {
    SKIP_WITHOUT_FONT(kDejaVuSans);
    const std::string word = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";  // shin lamed vav final-mem
    const float whole = measure(word, kDejaVuSans, 12.0f);
    float sum = 0.0f;
    // Each of these Hebrew letters takes two bytes in UTF-8, so steps of two cut the eight bytes
    // into four whole letters.
    for (size_t i = 0; i < word.size(); i += 2) sum += measure(word.substr(i, 2), kDejaVuSans, 12.0f);
    EXPECT_GT(whole, 0.0f);
    EXPECT_NEAR(whole, sum, 1e-3);
}

TEST(MeasureTextWidthThreads, ConcurrentCallsGiveTheSameWidths) {
    SKIP_WITHOUT_FONT(kNimbusSans);
    const float expected = measure("The quick brown fox", kNimbusSans, 9.5f);
    std::vector<std::thread> threads;
    // Sized before the threads start, with 25 slots for each: thread 2 writes 50 to 74. No slot is
    // shared, so no lock is needed.
    std::vector<float> results(4 * 25);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) results[t * 25 + i] = measure("The quick brown fox", kNimbusSans, 9.5f);
        });
    for (auto& th : threads) th.join();
    for (float r : results) EXPECT_EQ(r, expected);
}
