#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editing/redact/content_token.h"
#include "editing/redact/redact_writer.h"

using namespace corvane;

namespace {

std::vector<Token> tokens_of(const std::string& s) {
    std::vector<Token> out;
    size_t pos = 0;
    while (pos < s.size()) {
        Token t;
        size_t next = next_token(s.data(), pos, s.size(), t);
        if (next <= pos) break;
        if (t.kind != kTokNone) out.push_back(t);
        pos = next;
    }
    return out;
}

Token first_token(const std::string& s) {
    Token t;
    next_token(s.data(), 0, s.size(), t);
    return t;
}

std::string bytes_str(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

}  // namespace

TEST(RedactTokens, OperatorsAndOperandsOfATextObject) {
    auto t = tokens_of("BT /F1 12 Tf (A) Tj ET");
    ASSERT_EQ(t.size(), 7u);
    EXPECT_EQ(t[0].kind, kTokKeyword);
    EXPECT_EQ(t[0].text, "BT");
    EXPECT_EQ(t[1].kind, kTokName);
    EXPECT_EQ(t[1].name, "F1");
    EXPECT_EQ(t[2].kind, kTokNumber);
    EXPECT_EQ(t[2].number, 12.0);
    EXPECT_EQ(t[3].text, "Tf");
    EXPECT_EQ(t[4].kind, kTokString);
    EXPECT_EQ(bytes_str(t[4].bytes), "A");
    EXPECT_EQ(t[5].text, "Tj");
    EXPECT_EQ(t[6].text, "ET");
}

TEST(RedactTokens, WhitespaceCommentsAndStrayDelimiters) {
    auto nul = tokens_of(std::string("q\0Q", 3));
    ASSERT_EQ(nul.size(), 1u);
    EXPECT_EQ(nul[0].text, std::string("q\0Q", 3));

    auto commented = tokens_of("% a comment\nq");
    ASSERT_EQ(commented.size(), 1u);
    EXPECT_EQ(commented[0].text, "q");

    std::string trailing = "q % runs to the end";
    Token t;
    size_t after_q = next_token(trailing.data(), 0, trailing.size(), t);
    EXPECT_EQ(next_token(trailing.data(), after_q, trailing.size(), t), trailing.size());
    EXPECT_EQ(t.kind, kTokNone);

    for (std::string stray : {"q ) Q", "q ] Q", "q } Q"}) {
        size_t p = next_token(stray.data(), 1, stray.size(), t);
        EXPECT_EQ(t.kind, kTokNone) << stray;
        EXPECT_EQ(p, 3u) << stray;
    }
}

TEST(RedactTokens, Numbers) {
    struct Case {
        std::string text;
        std::vector<double> values;
    } cases[] = {
        {"1.2.3", {1.2}}, {"-", {0}}, {".", {0}}, {"--5", {0, -5}}, {"+.5", {0.5}}, {"-12.25", {-12.25}},
    };
    for (const auto& c : cases) {
        auto t = tokens_of(c.text);
        ASSERT_EQ(t.size(), c.values.size()) << c.text;
        for (size_t i = 0; i < t.size(); ++i) {
            EXPECT_EQ(t[i].kind, kTokNumber) << c.text;
            EXPECT_DOUBLE_EQ(t[i].number, c.values[i]) << c.text;
        }
    }
    auto exp = tokens_of("1e5");
    ASSERT_EQ(exp.size(), 2u);
    EXPECT_EQ(exp[0].number, 1.0);
    EXPECT_EQ(exp[1].kind, kTokKeyword);
    EXPECT_EQ(exp[1].text, "e5");
    // A number too large for a double reads as infinity and is written back as 0, never "inf".
    Token huge = first_token(std::string(400, '9'));
    EXPECT_TRUE(std::isinf(huge.number));
    std::string out;
    append_token(out, huge);
    EXPECT_EQ(out, " 0");
}

TEST(RedactTokens, HexStrings) {
    EXPECT_EQ(first_token("<4142 4>").bytes, (std::vector<uint8_t>{0x41, 0x42, 0x40}));
    EXPECT_EQ(first_token("<41zz42>").bytes, (std::vector<uint8_t>{0x41, 0x42}));
    EXPECT_EQ(first_token("<4142").bytes, (std::vector<uint8_t>{0x41, 0x42}));
    std::string last = "<";
    size_t pos = 0;
    EXPECT_TRUE(parse_hex_string(last.data(), pos, last.size()).empty());
    EXPECT_EQ(pos, 1u);
    std::string dict = "<<";
    pos = 0;
    EXPECT_TRUE(parse_hex_string(dict.data(), pos, dict.size()).empty());
    EXPECT_EQ(pos, 0u);
}

TEST(RedactTokens, LiteralStrings) {
    struct Case {
        std::string text;
        std::string bytes;
    } cases[] = {
        {"(\\(x\\))", "(x)"},
        {"(\\101)", "A"},
        {"(\\400)", std::string(1, '\0')},
        {"(a\\\nb)", "ab"},
        {"(a\\\r\nb)", "ab"},
        {"(a(b)c)", "a(b)c"},
        {"(\\n\\r\\t\\b\\f\\q)", "\n\r\t\b\fq"},
        {"(raw\r\nline)", "raw\r\nline"},
        {"(unterminated", "unterminated"},
        {"(end\\", "end\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(bytes_str(first_token(c.text).bytes), c.bytes) << c.text;
}

TEST(RedactTokens, ArraysAndDictionaries) {
    Token a = first_token("[(x) true 5]");
    ASSERT_EQ(a.kind, kTokArray);
    ASSERT_EQ(a.items.size(), 2u);
    EXPECT_EQ(bytes_str(a.items[0].bytes), "x");
    EXPECT_EQ(a.items[1].number, 5.0);

    Token d = first_token("<< /A << /B (>>) >> /C <3E3E> >> Q");
    ASSERT_EQ(d.kind, kTokDict);
    EXPECT_EQ(d.raw, "<< /A << /B (>>) >> /C <3E3E> >>");

    std::string open = "<< /A 1 ";
    size_t pos = 0;
    Token u;
    EXPECT_FALSE(parse_operand(open.data(), pos, open.size(), u));
    EXPECT_EQ(pos, open.size());
    EXPECT_EQ(next_token(open.data(), 0, open.size(), u), open.size());
    EXPECT_EQ(u.kind, kTokDict);
    EXPECT_TRUE(u.raw.empty());

    Token unterminated = first_token("[1 2");
    EXPECT_EQ(unterminated.items.size(), 2u);
}

TEST(RedactTokens, DeepArrayNestingIsFlattened) {
    std::string deep = std::string(100000, '[') + "1" + std::string(100000, ']');
    Token t = first_token(deep);
    ASSERT_EQ(t.kind, kTokArray);
    int depth = 1;
    const Token* cur = &t;
    while (!cur->items.empty() && cur->items[0].kind == kTokArray) {
        cur = &cur->items[0];
        ++depth;
    }
    EXPECT_LE(depth, kMaxTokenArrayDepth);
    std::string out;
    append_token(out, t);  // must not recurse without bound either
    EXPECT_NE(out.find(" 1"), std::string::npos);
}

TEST(RedactWriter, NumberFormat) {
    struct Case {
        float value;
        const char* text;
    } cases[] = {
        {0.0f, "0"},      {-0.0f, "-0"},           {1.0f, "1"},     {100.0f, "100"}, {0.5f, "0.5"},
        {-0.25f, "-0.25"}, {0.1f, "0.100000001"}, {12.34f, "12.340000153"}, {612.0f, "612"},
        {1.5f, "1.5"},    {4e-10f, "0"},           {-4e-10f, "-0"},
        {std::numeric_limits<float>::quiet_NaN(), "0"}, {std::numeric_limits<float>::infinity(), "0"},
        {3.4028235e38f, "340282346638528859811704183484516925440"},
        {1e30f, "1000000015047466219876688855040"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_number(c.value), c.text) << c.value;
}

TEST(RedactWriter, NumberFormatIgnoresTheLocale) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8")) {
        GTEST_SKIP() << "no locale with a decimal comma installed";
    }
    EXPECT_EQ(format_number(1.5f), "1.5");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(RedactWriter, TokensSegmentsAndOperators) {
    Token array;
    array.kind = kTokArray;
    Token one;
    one.kind = kTokNumber;
    one.number = 1;
    Token name;
    name.kind = kTokName;
    name.name = "F";
    Token str;
    str.kind = kTokString;
    str.bytes = {'a', 'b'};
    array.items = {one, name, str};
    std::string out;
    append_token(out, array);
    EXPECT_EQ(out, " [ 1 /F<6162>]");

    Token keyword;
    keyword.kind = kTokKeyword;
    keyword.text = "q";
    out.clear();
    append_token(out, keyword);
    append_token(out, Token{});
    EXPECT_EQ(out, "");

    out.clear();
    append_hex_string(out, {});
    append_hex_string(out, {0x00, 0xAB});
    EXPECT_EQ(out, "<><00AB>");

    out.clear();
    append_segments(out, {TjSegment{false, {0x48}, 0}, TjSegment{true, {}, -500.0f}, TjSegment{false, {0x6C}, 0}});
    EXPECT_EQ(out, "<48> -500 <6C>");

    CorRedactWriter w;
    w.emit_op("q");
    w.emit_number(2.0);
    append_line(w.text(), "T*", 2);
    EXPECT_EQ(w.text(), " q\n 2T*\n");
}
