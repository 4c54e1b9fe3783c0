/*
 * Checks the reader that takes one operand at a time from content-stream bytes, comparing each
 * token's kind and the field that goes with that kind. read_all loops next_operand_token over a
 * whole text, while tests that care where reading stops call it directly with their own position.
 * That position is the only state carried from call to call, except in the one test that hands the
 * same token in again. Malformed input is covered as closely as well-formed input, since an
 * operand cut off by the end of the data still has a defined result.
 */
#include "layout/content_operands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace CorExtract {
namespace {

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }
std::string text_of(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }

// Reads every operand of the text; a keyword or stray delimiter is recorded as "!" plus its byte
// and stepped over, as the interpreter does.
std::vector<ContentToken> read_all(const std::string& s, std::string* skipped = nullptr) {
    const auto data = bytes_of(s);
    std::vector<ContentToken> out;
    size_t pos = 0;
    while (pos < data.size()) {
        ContentToken t;
        const size_t before = pos;
        if (next_operand_token(data, pos, t)) {
            // A successful read has to move the position, or this loop would read the same operand
            // for ever.
            EXPECT_GT(pos, before);
            out.push_back(std::move(t));
        } else if (pos < data.size()) {
            // Reached only when the reader stopped on a byte. A false result at the end of the
            // data, as after trailing blanks, records nothing and ends the loop.
            if (skipped) *skipped += static_cast<char>(data[pos]);
            ++pos;
        }
    }
    return out;
}

TEST(ContentOperands, LiteralStrings) {
    // An octal escape takes at most three digits, so \1010 is the letter A followed by a plain 0.
    // \400 is 256, which keeps its low eight bits and becomes a zero byte; its expected value is
    // built by length because a C string would end there. A backslash before a line break removes
    // both, while a raw CR LF stays as it is. Without a closing parenthesis the string runs to the
    // end of the data.
    struct Case {
        const char* in;
        std::string want;
    } cases[] = {
        {"(a(b)c)", "a(b)c"},
        {"(a\\)b)", "a)b"},
        {"(\\101\\1010)", "AA0"},
        {"(\\q)", "q"},
        {"(x\\\r\ny)", "xy"},
        {"(x\\\ny)", "xy"},
        {"(\\400)", std::string(1, '\0')},
        {"(\\n\\r\\t\\b\\f\\\\)", "\n\r\t\b\f\\"},
        {"(raw\r\nbreak)", "raw\r\nbreak"},
        {"(unterminated (nest", "unterminated (nest"},
        {"(ends in backslash\\", "ends in backslash\\"},
    };
    for (const auto& c : cases) {
        const auto data = bytes_of(c.in);
        size_t pos = 0;
        ContentToken t;
        ASSERT_TRUE(next_operand_token(data, pos, t)) << c.in;
        EXPECT_EQ(t.kind, kTokenString) << c.in;
        EXPECT_EQ(text_of(t.bytes), c.want) << c.in;
    }
    // The literal reader alone leaves the position after the closing parenthesis.
    const auto data = bytes_of("(a)b");
    size_t pos = 0;
    EXPECT_EQ(text_of(decode_literal_string_at(data, pos)), "a");
    EXPECT_EQ(pos, 3u);
    // Position 3 is on the b, not on an opening parenthesis, so the reader returns nothing and
    // must not move.
    pos = 3;
    EXPECT_TRUE(decode_literal_string_at(data, pos).empty());
    EXPECT_EQ(pos, 3u);
}

TEST(ContentOperands, NamesNumbersAndHexStrings) {
    std::string skipped;
    auto toks = read_all("/F1(x) / +.5 3e2 1.2.3 - . --5 <48 65 6c6> <", &skipped);
    ASSERT_EQ(toks.size(), 13u);
    EXPECT_EQ(toks[0].kind, kTokenName);
    EXPECT_EQ(toks[0].name, "F1");
    EXPECT_EQ(text_of(toks[1].bytes), "x");
    EXPECT_EQ(toks[2].kind, kTokenName);
    EXPECT_EQ(toks[2].name, "");
    // 3e2 splits into 3 and 2 around the skipped e. 1.2.3 gives 1.2 and swallows the rest, a lone
    // sign or point counts as 0, and --5 gives two numbers, 0 and then -5.
    const double want[] = {0.5, 3, 2, 1.2, 0, 0, 0, -5};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(toks[3 + i].kind, kTokenNumber) << i;
        EXPECT_DOUBLE_EQ(toks[3 + i].number, want[i]) << i;
    }
    EXPECT_EQ(skipped, "e");  // the exponent letter starts a keyword
    EXPECT_EQ(toks[11].kind, kTokenString);
    // The odd last digit is padded with a zero: 6c6 reads as 6c 60, which is l and a backquote.
    EXPECT_EQ(text_of(toks[11].bytes), "Hel`");
    EXPECT_EQ(toks[12].kind, kTokenString);
    EXPECT_TRUE(toks[12].bytes.empty());
}

TEST(ContentOperands, Arrays) {
    // Keywords inside an array are dropped, so neither R nor true takes up an item. The third
    // array is never closed and still comes back with the items read so far.
    auto toks = read_all("[1 2 R 3] [(a) [/N] true <<>>] [1 (open");
    ASSERT_EQ(toks.size(), 3u);
    ASSERT_EQ(toks[0].kind, kTokenArray);
    ASSERT_EQ(toks[0].items.size(), 3u);
    EXPECT_DOUBLE_EQ(toks[0].items[2].number, 3);
    ASSERT_EQ(toks[1].items.size(), 3u);
    EXPECT_EQ(toks[1].items[1].kind, kTokenArray);
    EXPECT_EQ(toks[1].items[1].items[0].name, "N");
    EXPECT_EQ(toks[1].items[2].kind, kTokenDict);
    EXPECT_EQ(toks[1].items[2].dict_text, "<<>>");
    ASSERT_EQ(toks[2].items.size(), 2u);
    EXPECT_EQ(text_of(toks[2].items[1].bytes), "open");
}

TEST(ContentOperands, DeepArraysAreFlattenedNotRecursed) {
    // Brackets beyond the depth limit open no new level, so the 7 lands in the deepest array kept.
    // The first kMaxOperandArrayDepth closing brackets then end the whole operand, and the
    // remaining ones turn up as stray bytes in skipped.
    const std::string deep = std::string(200000, '[') + "7" + std::string(200000, ']');
    std::string skipped;
    auto toks = read_all(deep, &skipped);
    ASSERT_EQ(toks.size(), 1u);
    const ContentToken* t = &toks[0];
    int levels = 1;
    while (!t->items.empty() && t->items[0].kind == kTokenArray) {
        t = &t->items[0];
        ++levels;
    }
    EXPECT_EQ(levels, kMaxOperandArrayDepth);
    ASSERT_EQ(t->items.size(), 1u);
    EXPECT_DOUBLE_EQ(t->items[0].number, 7);
    EXPECT_EQ(skipped, std::string(200000 - kMaxOperandArrayDepth, ']'));
}

TEST(ContentOperands, Dictionaries) {
    // Four places hold something that could be taken for an end: >> in a string, its hex form
    // 3E3E, >> in a comment, and an escaped parenthesis. None may close the dictionary, whose text
    // is kept as raw source up to the matching >>.
    const std::string s = "<< /A (>>) /B << /C <3E3E> >> % >>\n /D [(\\))] >> rest";
    const auto data = bytes_of(s);
    size_t pos = 0;
    ContentToken t;
    ASSERT_TRUE(next_operand_token(data, pos, t));
    EXPECT_EQ(t.kind, kTokenDict);
    EXPECT_EQ(t.dict_text, s.substr(0, s.find(" rest")));

    const auto open = bytes_of("<< /A (x) ");
    pos = 0;
    ContentToken u;
    // An unclosed dictionary is no operand, unlike an unclosed string or array: everything is
    // consumed and no partial text is left in the token.
    EXPECT_FALSE(next_operand_token(open, pos, u));
    EXPECT_EQ(pos, open.size());
    EXPECT_TRUE(u.dict_text.empty());
}

// Kind and the field of that kind, array elements included, as one comparable text.
std::string describe(const ContentToken& t) {
    switch (t.kind) {
        case kTokenNumber: return "n" + std::to_string(t.number);
        case kTokenName: return "/" + t.name;
        case kTokenString: return "(" + text_of(t.bytes) + ")";
        case kTokenDict: return t.dict_text;
        default: break;
    }
    std::string out = "[";
    for (const ContentToken& item : t.items) out += describe(item) + " ";
    return out + "]";
}

// A token handed in again, holding whatever the previous operand left in it (a longer string,
// more or deeper array elements, a dictionary), reads each operand as a fresh token does.
TEST(ContentOperands, ReusedTokenReadsAsAFreshOne) {
    const std::string s =
        "[(long string) 1 [/A /B (c)] <<>>] [(x)] [] (y) <41 4> <<>> /N 2.5 [[1] 2] [(a) 3] << /K (v) >> "
        "[1 2 3 4 5] (z) [[[[/Deep]]]] 7 [/Q] (\\101) <>";
    const auto data = bytes_of(s);
    size_t fresh_pos = 0, reused_pos = 0;
    ContentToken reused;
    int read = 0;
    while (fresh_pos < data.size()) {
        ContentToken fresh;
        const bool fresh_ok = next_operand_token(data, fresh_pos, fresh);
        const bool reused_ok = next_operand_token(data, reused_pos, reused);
        ASSERT_EQ(fresh_ok, reused_ok) << fresh_pos;
        // The two readers must stay in step, or the comparison below would set different operands
        // side by side.
        ASSERT_EQ(fresh_pos, reused_pos);
        if (!fresh_ok) {
            ++fresh_pos;
            ++reused_pos;
            continue;
        }
        EXPECT_EQ(describe(reused), describe(fresh)) << "operand " << read;
        ++read;
    }
    // Guards against both readers refusing the same operands, which the equality checks alone
    // would accept.
    EXPECT_EQ(read, 18);
}

TEST(ContentOperands, NoOperandLeavesPositionOnTheByte) {
    for (const char* s : {"  ]", "}", "Tj", " % comment\n ET", ")"}) {
        const auto data = bytes_of(s);
        size_t pos = 0;
        ContentToken t;
        EXPECT_FALSE(next_operand_token(data, pos, t)) << s;
        ASSERT_LT(pos, data.size()) << s;
        // Blanks and comments are skipped even when no operand follows, so the caller finds the
        // keyword or delimiter itself at the position.
        EXPECT_FALSE(data[pos] == ' ' || data[pos] == '%') << s;
    }
    const auto blank = bytes_of("  % only a comment");
    size_t pos = 0;
    ContentToken t;
    EXPECT_FALSE(next_operand_token(blank, pos, t));
    EXPECT_EQ(pos, blank.size());
}

// A number whose run of regular characters holds more than one number's text: one reader reads
// 700-600 as 700, another as 700 and -600; one reads -600Td as an unknown keyword, another as
// -600 and Td. The token says so, and so does an array that holds it.
TEST(ContentOperands, NumbersThatReadersTakeApart) {
    // A delimiter such as / ( [ or % ends a number cleanly, but # is a regular character, so 700#
    // is marked. One leading sign and one point are fine as long as there is a digit: +.5 and 12.
    // are unmarked, -. is marked.
    const std::pair<const char*, bool> cases[] = {
        {"700", false},   {"-.5", false},    {"+5.", false},   {"700/F1", false}, {"5(x)", false},
        {"5[", false},    {"5%c", false},    {"700-600", true}, {"700-", true},   {"--5", true},
        {"+-5", true},    {"1.2.3", true},   {"3e2", true},     {"-600Td", true}, {"700#", true},
        {"-", true},      {".", true},      {"-.", true},      {"+.5", false},   {"12.", false},
        {"5..", true},    {".5.", true},    {"-5.5.5", true},
    };
    for (const auto& [text, apart] : cases) {
        auto toks = read_all(text);
        ASSERT_FALSE(toks.empty()) << text;
        EXPECT_EQ(toks[0].kind, kTokenNumber) << text;
        EXPECT_EQ(toks[0].read_apart, apart) << text;
        // With 5[ and 5%c the closing bracket goes to the inner array or into the comment, so the
        // outer array stays open and still has to come back as one token.
        auto in_array = read_all(std::string("[(a) ") + text + " ]");
        ASSERT_EQ(in_array.size(), 1u) << text;
        EXPECT_EQ(in_array[0].read_apart, apart) << text;
    }
}

}  // namespace
}  // namespace CorExtract
