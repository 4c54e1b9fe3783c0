/*
 * Checks the conversion from UTF-8 to code points and back, and the replacement of typographic
 * characters by plain ASCII ones.
 */
#include <gtest/gtest.h>

#include "editing/insert_text/text_codepoints.h"

using namespace Corvane;

TEST(TextCodepoints, LenientUtf8Decoding) {
    // The second case shows the arithmetic: 0xC3 gives 3 << 6 = 0xC0, and the low six bits of 0x28
    // add 0x28, which makes 0xE8.
    const std::pair<std::string, std::vector<uint32_t>> cases[] = {
        {"A\xC3\xA9", {'A', 0xE9}},
        {"\xC3\x28", {0xE8}},                       // continuation prefix not checked
        {"\x80" "a", {'a'}},                          // stray continuation byte skipped
        {"\xF8\xFF" "b", {'b'}},                      // bytes that start nothing
        {"a\xE2\x82", {'a'}},                         // truncated last sequence ends the text
        {"\xF0\x9F\x98\x80", {0x1F600}},
        {"\xF7\xBF\xBF\xBF", {0x1FFFFF}},             // beyond Unicode, accepted as decoded
        {"\xED\xA0\x80", {0xD800}},                   // surrogate accepted
        {"", {}},
    };
    for (const auto& [bytes, expected] : cases) EXPECT_EQ(utf8_to_utf32(bytes), expected);
}

TEST(TextCodepoints, TypographicNormalisation) {
    std::vector<uint32_t> cps = {0x201C, 'w', 0x201D, 0x2014, 0xFF15, 0x2026, 0x2018, 0x2019,
                                 0x2013, 0xFF1A, 0xFF08, 0xFF09, 0xFF10, 0xFF19, 0xFF1B};
    normalize_codepoints(cps);
    // The ellipsis becomes three full stops, so 15 code points grow to 17. The full-width
    // semicolon 0xFF1B has no replacement and stays.
    EXPECT_EQ(cps, (std::vector<uint32_t>{'"', 'w', '"', '-', '5', '.', '.', '.', '\'', '\'', '-', ':', '(', ')', '0',
                                          '9', 0xFF1B}));
}

TEST(TextCodepoints, Utf8EncodingDropsValuesBeyondUnicode) {
    EXPECT_EQ(utf32_to_utf8({'a', 0xE9, 0x20AC, 0x1F600, 0x110000, 'z'}), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z");
    // Surrogates are encoded like other three-byte values, matching what the decoder accepts; just
    // 0x110000 is dropped above.
    EXPECT_EQ(utf32_to_utf8({0xD800}), "\xED\xA0\x80");
    const std::string round = "Gr\xC3\xBC\xC3\x9F \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xF0\x9F\x98\x80";
    EXPECT_EQ(utf32_to_utf8(utf8_to_utf32(round)), round);
}
