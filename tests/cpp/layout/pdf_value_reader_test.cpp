#include "layout/pdf_value_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace CorExtract {
namespace {

using Entries = std::map<std::string, std::string>;

TEST(ParseDictEntries, ValuesStayAsText) {
    EXPECT_EQ(parse_dict_entries("<< /A 1 /B 2 0 R /C [1 2] /D >>"),
              (Entries{{"A", "1"}, {"B", "2 0 R"}, {"C", "[1 2]"}, {"D", ""}}));
    // Keys are only the dictionary's own: a nested /A or one inside a string is part of a value.
    EXPECT_EQ(parse_dict_entries("<</Sub<</A 9>>/S(x /A >> y)/A/Name%c /A 7\n/H<41>>>"),
              (Entries{{"Sub", "<</A 9>>"}, {"S", "(x /A >> y)"}, {"A", "/Name"}, {"H", "<41>"}}));
}

TEST(ParseDictEntries, LaterKeyWinsAndWalkStopsAtBadValue) {
    EXPECT_EQ(parse_dict_entries("<< /A 1 /A 2 >>"), (Entries{{"A", "2"}}));
    // The stray ")" cannot be skipped: what came before it is kept.
    EXPECT_EQ(parse_dict_entries("<< /A 1 /B ) /C 3 >>"), (Entries{{"A", "1"}}));
    // An unterminated string value is not stored.
    EXPECT_EQ(parse_dict_entries("<< /A 1 /B (open"), (Entries{{"A", "1"}}));
    // A value where a key should be is skipped.
    EXPECT_EQ(parse_dict_entries("<< 5 /A 1 >>"), (Entries{{"A", "1"}}));
    // Parsing starts after the first "<<" of the text.
    EXPECT_EQ(parse_dict_entries("12 0 obj << /K /V >>"), (Entries{{"K", "/V"}}));
    EXPECT_TRUE(parse_dict_entries("[/A 1]").empty());
    EXPECT_TRUE(parse_dict_entries("").empty());
}

TEST(SplitArrayElements, OneValuePerElement) {
    EXPECT_EQ(split_array_elements("[ /A (x y) << /K 1 >> 5 0 R ]"),
              (std::vector<std::string>{"/A", "(x y)", "<< /K 1 >>", "5 0 R"}));
    EXPECT_EQ(split_array_elements("  % lead\n[1 [2 [3]] <ab>/N]"),
              (std::vector<std::string>{"1", "[2 [3]]", "<ab>", "/N"}));
    // "1 2" not followed by R stays two numbers; the array may end with the text.
    EXPECT_EQ(split_array_elements("[1 2 obj 3"), (std::vector<std::string>{"1", "2", "obj", "3"}));
    // NUL separates values as any other white space: "/DeviceRGB" is the base, 255 the high value.
    EXPECT_EQ(split_array_elements(std::string("[/Indexed /DeviceRGB\0" "255 <00>]", 30)),
              (std::vector<std::string>{"/Indexed", "/DeviceRGB", "255", "<00>"}));
    EXPECT_EQ(parse_dict_entries(std::string("<<\0/N\0/DeviceRGB\0/Hi 255>>", 26)),
              (Entries{{"N", "/DeviceRGB"}, {"Hi", "255"}}));
    EXPECT_TRUE(split_array_elements("/A [1]").empty());
    EXPECT_TRUE(split_array_elements("[]").empty());
}

TEST(ParseFloatArray, OnlyPlainNumbers) {
    EXPECT_EQ(parse_float_array("[1 /X 2.5 3 0 R]"), (std::vector<float>{1.0f, 2.5f}));
    EXPECT_EQ(parse_float_array(" [-1 .5 +2 -.25 [4] (5) 6x] "), (std::vector<float>{-1.0f, 0.5f, 2.0f, -0.25f}));
    EXPECT_TRUE(parse_float_array("1 2 3").empty());
    EXPECT_TRUE(parse_float_array("").empty());
}

TEST(SkipPdfValue, ValueKinds) {
    struct Case {
        const char* text;
        bool ok;
        size_t pos;  // position after the call when ok
    };
    const Case cases[] = {
        {"(a(b)c) x", true, 7},
        {"(abc", false, 0},
        {"(a\\)b) x", true, 6},
        {"<< /A (>>) /B << >> >> x", true, 22},
        {"<< /A 1", false, 0},
        {"<414> x", true, 5},
        {"<41", false, 0},
        {"[1 [2] (]) ] x", true, 12},
        {"[1 2", false, 0},
        {"/Name/Next", true, 5},
        {"/ x", true, 1},  // the empty name, valid syntax that every peer reads
        {"12 0 R 5", true, 6},
        {"12 0 obj", true, 2},
        {"-3 +4 R", true, 7},
        {"1.5 0 R", true, 3},
        {"% only a comment\n", false, 0},
        {") x", false, 0},
        {"  true", true, 6},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        size_t pos = 0;
        EXPECT_EQ(skip_pdf_value(text, pos, text.size()), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(pos, c.pos) << c.text;
        }
    }
}

TEST(SkipPdfValue, RespectsEndPosition) {
    std::string text = "(abc) [1 2]";
    size_t pos = 0;
    EXPECT_FALSE(skip_pdf_value(text, pos, 3));
    pos = 6;
    EXPECT_FALSE(skip_pdf_value(text, pos, 10));
    EXPECT_TRUE(skip_pdf_value(text, pos, 11));
    EXPECT_EQ(pos, 11u);
}

TEST(SkipPdfValue, DeepNestingNeedsNoStack) {
    const size_t depth = 200000;
    std::string closed = std::string(depth, '[') + std::string(depth, ']');
    size_t pos = 0;
    EXPECT_TRUE(skip_pdf_value(closed, pos, closed.size()));
    EXPECT_EQ(pos, closed.size());

    std::string open;
    for (size_t i = 0; i < depth; ++i) open += "<</A[";
    pos = 0;
    EXPECT_FALSE(skip_pdf_value(open, pos, open.size()));
    EXPECT_TRUE(parse_dict_entries(open).empty());
    EXPECT_TRUE(split_array_elements(closed).size() == 1);
}

}  // namespace
}  // namespace CorExtract
