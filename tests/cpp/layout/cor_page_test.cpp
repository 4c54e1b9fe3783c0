/*
 * Tests growing a rectangle by a glyph quad and writing code points as UTF-8, each from a table of
 * cases. The UTF-8 cases go through three writers, one returning a string, one appending and one
 * filling a buffer, and the last two must produce the same bytes.
 */
#include "layout/cor_page.h"

#include <gtest/gtest.h>

#include "layout/utf8.h"

namespace CorExtract {
namespace {

void expect_rect(const Rect& r, float x0, float y0, float x1, float y1) {
    EXPECT_FLOAT_EQ(r.x0, x0);
    EXPECT_FLOAT_EQ(r.y0, y0);
    EXPECT_FLOAT_EQ(r.x1, x1);
    EXPECT_FLOAT_EQ(r.y1, y1);
}

TEST(RectIncludeQuad, GrowingRule) {
    const CorQuad upright{100, 212, 110, 212, 100, 200, 110, 200};
    struct Case { const char* name; Rect start; CorQuad quad; Rect want; };
    // A rectangle is empty only when width and height are both zero, and then the quad's box
    // replaces it wherever it lies. {5, 0, 5, 10} has height, so it grows to x 5 to 110 and y 0 to
    // 212.
    const Case cases[] = {
        {"empty rect becomes the quad's box", {}, upright, {100, 200, 110, 212}},
        {"zero width but some height is not empty", {5, 0, 5, 10}, upright, {5, 0, 110, 212}},
        {"zero height but some width is not empty", {0, 5, 10, 5}, upright, {0, 5, 110, 212}},
        {"empty away from the origin is replaced", {50, 50, 50, 50}, upright, {100, 200, 110, 212}},
        {"rotated quad: box of all corners", {}, {10, 0, 0, 10, 20, 10, 10, 20}, {0, 0, 20, 20}},
        {"vertical glyph quad", {}, {5, 30, 15, 30, 5, 20, 15, 20}, {5, 20, 15, 30}},
        {"inside quad keeps the rect", {0, 0, 1000, 1000}, upright, {0, 0, 1000, 1000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rect r = c.start;
        rect_include_quad(r, c.quad);
        expect_rect(r, c.want.x0, c.want.y0, c.want.x1, c.want.y1);
    }
}

TEST(Utf8, OnlyScalarValuesAreWritten) {
    struct Case { uint32_t cp; std::string bytes; };
    // The first rows sit on the edges between one, two, three and four bytes. Zero, surrogates and
    // values above 0x10FFFF write nothing.
    const Case cases[] = {
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x2029, "\xE2\x80\xA9"},
        {0, ""},
        {0xD800, ""},
        {0xDBFF, ""},
        {0xDC00, ""},
        {0xDFFF, ""},
        {0x110000, ""},
        {0xFFFFFFFF, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(codepoint_to_utf8(c.cp), c.bytes) << std::hex << c.cp;
        std::string out = "x";
        append_codepoint_utf8(out, c.cp);
        // Appending turns the paragraph separator into a newline, although codepoint_to_utf8 keeps
        // its three bytes.
        if (c.cp == 0x2029)
            EXPECT_EQ(out, "x\n");
        else
            EXPECT_EQ(out, "x" + c.bytes) << std::hex << c.cp;
        // Written in place, the same bytes.
        char bytes[kMaxUtf8Bytes];
        // The returned count gives the string its length, so the buffer needs no terminator and a
        // rejected code point yields an empty string.
        EXPECT_EQ(std::string(bytes, put_codepoint_utf8(bytes, c.cp)), out.substr(1)) << std::hex << c.cp;
    }
    std::string out;
    append_codepoint_utf8(out, 0x2028);
    EXPECT_EQ(out, "\n");
}

}  // namespace
}  // namespace CorExtract
