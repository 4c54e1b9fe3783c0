/*
 * Checks how the redactor reads content-stream text and writes it back. One group of tests runs
 * strings through the lexer by way of items_of, or first_token where a single operand is enough,
 * and looks at keywords and decoded values; some of these tokens then go through append_token to
 * check the written form. The other group calls the number, string and segment writers directly
 * and compares their output byte for byte. The tests share no data, but the locale test changes
 * process-wide state and has to put it back.
 */
#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editing/redact/redact_writer.h"
#include "layout/content_operands.h"

using namespace corvane;
using CorExtract::ContentItem;
using CorExtract::ContentToken;

namespace {

// What the redactor reads: the items of the lexer the page reader reads with.
struct Item {
    ContentItem kind = ContentItem::End;
    std::string keyword;
    ContentToken token;
};

// The lexer moves pos on itself, so each call resumes where the last one stopped. Skipped items
// are left out, which means the sizes the tests expect count keywords and operands alone.
std::vector<Item> items_of(const std::string& s) {
    std::vector<Item> out;
    size_t pos = 0;
    const auto* data = reinterpret_cast<const uint8_t*>(s.data());
    for (;;) {
        Item item;
        std::string_view keyword;
        item.kind = CorExtract::next_content_item(data, s.size(), pos, item.token, keyword);
        if (item.kind == ContentItem::End) break;
        if (item.kind == ContentItem::Skipped) continue;
        // Copied out of the view, so the item does not depend on the text it was read from.
        item.keyword = std::string(keyword);
        out.push_back(std::move(item));
    }
    return out;
}

// Input without items gives a default token, so a test fails on its expectation instead of
// indexing an empty vector.
ContentToken first_token(const std::string& s) {
    auto items = items_of(s);
    return items.empty() ? ContentToken{} : items[0].token;
}

std::string bytes_str(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

}  // namespace

TEST(RedactTokens, OperatorsAndOperandsOfATextObject) {
    auto t = items_of("BT /F1 12 Tf (A) Tj ET");
    ASSERT_EQ(t.size(), 7u);
    EXPECT_EQ(t[0].kind, ContentItem::Keyword);
    EXPECT_EQ(t[0].keyword, "BT");
    EXPECT_EQ(t[1].token.kind, CorExtract::kTokenName);
    EXPECT_EQ(t[1].token.name, "F1");
    EXPECT_EQ(t[2].token.kind, CorExtract::kTokenNumber);
    EXPECT_EQ(t[2].token.number, 12.0);
    EXPECT_EQ(t[3].keyword, "Tf");
    EXPECT_EQ(t[4].token.kind, CorExtract::kTokenString);
    EXPECT_EQ(bytes_str(t[4].token.bytes), "A");
    EXPECT_EQ(t[5].keyword, "Tj");
    EXPECT_EQ(t[6].keyword, "ET");
}

TEST(RedactTokens, NulIsWhiteSpaceAsToTheReader) {
    // NUL parts tokens like any white space: "72\0660 Td" is two numbers and Td, "(S)\0Tj" a
    // string and Tj.
    auto nul = items_of(std::string("q\0Q", 3));
    ASSERT_EQ(nul.size(), 2u);
    EXPECT_EQ(nul[0].keyword, "q");
    EXPECT_EQ(nul[1].keyword, "Q");
    // The literal is split because "\0660" would be read as the octal escape \066 followed by 0.
    // The length 16 is explicit since the constructor without it stops at the first NUL.
    auto td = items_of(std::string("72\0" "660\0Td (S)\0Tj", 16));
    ASSERT_EQ(td.size(), 5u);
    EXPECT_EQ(td[0].token.number, 72.0);
    EXPECT_EQ(td[1].token.number, 660.0);
    EXPECT_EQ(td[2].keyword, "Td");
    EXPECT_EQ(bytes_str(td[3].token.bytes), "S");
    EXPECT_EQ(td[4].keyword, "Tj");
}

// Decoding turns #20 into a space and #23 into "#", and the writer must escape both again. #31 is
// the plain digit 1, so Fm#31 comes back as Fm1.
TEST(RedactTokens, EscapedNamesAreDecodedAndWrittenBackEscaped) {
    auto t = items_of("/Fm#31 Do /F#31 20 Tf /A#20B#23 BMC");
    ASSERT_EQ(t.size(), 7u);
    EXPECT_EQ(t[0].token.name, "Fm1");
    EXPECT_EQ(t[2].token.name, "F1");
    EXPECT_EQ(t[5].token.name, "A B#");
    std::string out;
    append_token(out, t[5].token);
    EXPECT_EQ(out, " /A#20B#23");
    out.clear();
    append_token(out, t[0].token);
    EXPECT_EQ(out, " /Fm1");
}

TEST(RedactTokens, WhitespaceCommentsAndStrayDelimiters) {
    auto commented = items_of("% a comment\nq");
    ASSERT_EQ(commented.size(), 1u);
    EXPECT_EQ(commented[0].keyword, "q");
    // A comment with no line end runs to the end of the data, leaving just the q.
    EXPECT_EQ(items_of("q % runs to the end").size(), 1u);
    // A closing delimiter that nothing opened is dropped, and reading goes on to the Q behind it.
    for (std::string stray : {"q ) Q", "q ] Q", "q } Q"}) {
        auto t = items_of(stray);
        ASSERT_EQ(t.size(), 2u) << stray;
        EXPECT_EQ(t[1].keyword, "Q") << stray;
    }
}

TEST(RedactTokens, Numbers) {
    struct Case {
        std::string text;
        std::vector<double> values;
    } cases[] = {
        {"1.2.3", {1.2}}, {"+.5", {0.5}}, {"-12.25", {-12.25}},
    };
    // "1.2.3" must give exactly one number: the second point ends the value and the rest yields no
    // item of its own.
    for (const auto& c : cases) {
        auto t = items_of(c.text);
        ASSERT_EQ(t.size(), c.values.size()) << c.text;
        for (size_t i = 0; i < t.size(); ++i) {
            EXPECT_EQ(t[i].token.kind, CorExtract::kTokenNumber) << c.text;
            EXPECT_DOUBLE_EQ(t[i].token.number, c.values[i]) << c.text;
        }
    }
    // Exponents are not part of a number here, so the text splits into the number 1 and a keyword.
    auto exp = items_of("1e5");
    ASSERT_EQ(exp.size(), 2u);
    EXPECT_EQ(exp[0].token.number, 1.0);
    EXPECT_EQ(exp[1].kind, ContentItem::Keyword);
    EXPECT_EQ(exp[1].keyword, "e5");
    // A number too large for a float is written back as the largest float, the value the reader
    // places text by, never "inf".
    ContentToken huge = first_token(std::string(400, '9'));
    std::string out;
    append_token(out, huge);
    EXPECT_EQ(out, " 340282346638528859811704183484516925440");
}

TEST(RedactTokens, Strings) {
    // White space between hex digits is ignored, and an odd last digit is padded with zero: 4
    // becomes 0x40.
    EXPECT_EQ(first_token("<4142 4>").bytes, (std::vector<uint8_t>{0x41, 0x42, 0x40}));
    EXPECT_EQ(first_token("<4142").bytes, (std::vector<uint8_t>{0x41, 0x42}));
    // Balanced inner parentheses stay in the string, octal 101 is 65 or "A", a backslash before a
    // line feed joins the lines, and an unknown escape such as \q loses only its backslash.
    struct Case {
        std::string text;
        std::string bytes;
    } cases[] = {
        {"(\\(x\\))", "(x)"},
        {"(\\101)", "A"},
        {"(a\\\nb)", "ab"},
        {"(a(b)c)", "a(b)c"},
        {"(\\n\\r\\t\\b\\f\\q)", "\n\r\t\b\fq"},
        {"(unterminated", "unterminated"},
    };
    for (const auto& c : cases) EXPECT_EQ(bytes_str(first_token(c.text).bytes), c.bytes) << c.text;
}

TEST(RedactTokens, ArraysAndDictionaries) {
    ContentToken a = first_token("[(x) true 5]");
    ASSERT_EQ(a.kind, CorExtract::kTokenArray);
    // Three elements go in but two are kept, as true leaves no item.
    ASSERT_EQ(a.items.size(), 2u);
    EXPECT_EQ(bytes_str(a.items[0].bytes), "x");
    EXPECT_EQ(a.items[1].number, 5.0);

    // A dictionary is kept as source text. The >> inside the string and the hex string's 3E bytes
    // must not close it, nor may the inner dictionary's end.
    ContentToken d = first_token("<< /A << /B (>>) >> /C <3E3E> >> Q");
    ASSERT_EQ(d.kind, CorExtract::kTokenDict);
    EXPECT_EQ(d.dict_text, "<< /A << /B (>>) >> /C <3E3E> >>");

    EXPECT_TRUE(items_of("<< /A 1 ").empty());  // a dictionary that never closes ends the data

    ContentToken unterminated = first_token("[1 2");
    EXPECT_EQ(unterminated.items.size(), 2u);
}

TEST(RedactTokens, DeepArrayNestingIsFlattened) {
    std::string deep = std::string(100000, '[') + "1" + std::string(100000, ']');
    ContentToken t = first_token(deep);
    ASSERT_EQ(t.kind, CorExtract::kTokenArray);
    // Starts at 1 for the outermost array; the loop follows first elements down as long as they
    // are arrays.
    int depth = 1;
    const ContentToken* cur = &t;
    while (!cur->items.empty() && cur->items[0].kind == CorExtract::kTokenArray) {
        cur = &cur->items[0];
        ++depth;
    }
    EXPECT_LE(depth, CorExtract::kMaxOperandArrayDepth);
    std::string out;
    append_token(out, t);  // must not recurse without bound either
    EXPECT_NE(out.find(" 1"), std::string::npos);
}

// Values are written without an exponent, with at most nine decimals and no trailing zeros. 4e-10
// therefore rounds to 0, while a negative value keeps its sign as "-0". NaN and infinity become 0.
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
    // Copied at once, because a later setlocale call may overwrite the string behind the returned
    // pointer.
    std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8")) {
        GTEST_SKIP() << "no locale with a decimal comma installed";
    }
    // An EXPECT, so that a failure still reaches the line that restores the locale.
    EXPECT_EQ(format_number(1.5f), "1.5");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(RedactWriter, TokensSegmentsAndOperators) {
    ContentToken array = first_token("[1 /F (ab)]");
    std::string out;
    append_token(out, array);
    // Numbers bring their own leading space; the hex string needs none, since "<" already ends the
    // name.
    EXPECT_EQ(out, " [ 1 /F<6162>]");

    out.clear();
    append_hex_string(out, {});
    append_hex_string(out, {0x00, 0xAB});
    EXPECT_EQ(out, "<><00AB>");

    out.clear();
    // The flag picks what a segment writes: false its bytes as a hex string, true its number as an
    // adjustment.
    append_segments(out, {TjSegment{false, {0x48}, 0, {}}, TjSegment{true, {}, -500.0f, {}}, TjSegment{false, {0x6C}, 0, {}}});
    EXPECT_EQ(out, "<48> -500 <6C>");

    CorRedactWriter w;
    w.emit_op("q");
    w.emit_number(2.0);
    append_line(w.text(), "T*", 2);
    // emit_op puts a space before and a line feed after the operator, whereas append_line adds no
    // space in front.
    EXPECT_EQ(w.text(), " q\n 2T*\n");
}
