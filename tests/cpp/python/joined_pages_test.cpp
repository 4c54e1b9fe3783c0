#include "python/joined_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace CorExtract;

namespace {

struct Case {
    const char* name;
    std::string text;
    bool valid;
    std::vector<uint32_t> code_points;  // when valid
};

// Every form a page text can take, and the byte sequences a decoder must refuse rather than
// turn into characters: the str is written from the measures without decoding again.
std::vector<Case> cases() {
    return {
        {"empty", "", true, {}},
        {"ascii across words", "Hello, world: more than eight bytes", true, {}},
        {"two bytes", "\xC3\xA9t\xC3\xA9", true, {0xE9, 't', 0xE9}},
        {"three bytes", "a\xE2\x80\x94" "b", true, {'a', 0x2014, 'b'}},
        {"four bytes", "\xF0\x9F\x98\x80", true, {0x1F600}},
        // Runs of ASCII longer and shorter than a word of eight, before, between and after others.
        {"runs around others", "seventeen bytes!!\xC3\xA9nine byte\xE2\x80\x94seven..\xC3\xA9", true,
         {'s', 'e', 'v', 'e', 'n', 't', 'e', 'e', 'n', ' ', 'b', 'y', 't', 'e', 's', '!', '!', 0xE9, 'n', 'i', 'n',
          'e', ' ', 'b', 'y', 't', 'e', 0x2014, 's', 'e', 'v', 'e', 'n', '.', '.', 0xE9}},
        {"largest", "\xF4\x8F\xBF\xBF", true, {0x10FFFF}},
        {"NUL kept", std::string("a\0b", 3), true, {'a', 0, 'b'}},
        {"overlong slash", "\xC0\xAF", false, {}},
        {"overlong three", "\xE0\x80\xAF", false, {}},
        {"surrogate", "\xED\xA0\x80", false, {}},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false, {}},
        {"lone continuation", "ab\x80", false, {}},
        {"cut sequence", "ab\xE2\x80", false, {}},
        {"bad continuation", "\xC3" "a", false, {}},
        {"lead F5", "\xF5\x80\x80\x80", false, {}},
    };
}

template <class Unit>
std::vector<uint32_t> decoded(const std::string& text, size_t count) {
    std::vector<Unit> out(count + 1, 0);
    EXPECT_EQ(decode_utf8(text, out.data()), count);
    return std::vector<uint32_t>(out.begin(), out.begin() + count);
}

}  // namespace

TEST(JoinedPages, MeasuresAndDecodesEveryForm) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const Utf8Measure m = measure_utf8(c.text);
        ASSERT_EQ(m.valid, c.valid);
        if (!c.valid) continue;
        std::vector<uint32_t> want = c.code_points;
        if (want.empty()) want.assign(c.text.begin(), c.text.end());
        uint32_t max = 0;
        for (uint32_t cp : want) max = std::max(max, cp);
        EXPECT_EQ(m.code_points, want.size());
        // ASCII is measured by a bound: a str of ASCII is made as such whatever its largest byte.
        EXPECT_EQ(m.max_code_point, max < 0x80 ? (want.empty() ? 0u : 0x7Fu) : max);
        EXPECT_EQ(decoded<uint32_t>(c.text, want.size()), want);
        if (max <= 0xFFFF) {
            EXPECT_EQ(decoded<uint16_t>(c.text, want.size()), want);
        }
        if (max <= 0xFF) {
            EXPECT_EQ(decoded<uint8_t>(c.text, want.size()), want);
        }
    }
}

TEST(JoinedPages, StrJoinsPagesWithTheirSeparators) {
    JoinedPages none{"[", ",", "]", {}, {}, {}};
    EXPECT_EQ(none.str(), "[]");
    JoinedPages three{"", "\f", "", {"a", "", "\xC3\xA9"}, {}, {}};
    EXPECT_EQ(three.str(), "a\f\f\xC3\xA9");
    // Pages in pieces: no separator inside a page.
    JoinedPages pieces{"[", ",", "]", {"{\"a\":\"", "xyz", "\"}", "{}", "{\"b\":\"", "q", "\"}"}, {},
                       {false, true, true, false, false, true, true}};
    EXPECT_EQ(pieces.str(), "[{\"a\":\"xyz\"},{},{\"b\":\"q\"}]");
    // Pages added: one in two pieces, one with none (still a page), one whole.
    JoinedPages added{"", "\f", "", {}, {}, {}};
    std::vector<TextPiece> two = {{"a", false}, {"bc", true}};
    added.add_page(std::move(two), measure_pieces(two));
    added.add_page({}, {});
    std::vector<TextPiece> one = {{"\xC3\xA9", false}};
    added.add_page(std::move(one), measure_pieces(one));
    EXPECT_EQ(added.str(), "abc\f\f\xC3\xA9");
    ASSERT_EQ(added.measures.size(), added.pages.size());
    EXPECT_EQ(added.measures[1].code_points, 2u);
    EXPECT_EQ(added.measures[3].code_points, 1u);
}
