/*
 * Checks how a glyph name becomes a single code point, through the glyph list or through patterns
 * such as "uni20AC", "u1F600", "a65" or bare digits, with 0 for a name that gives none.
 */
#include <gtest/gtest.h>

#include <string>

#include "fonts/glyph_names.h"

namespace CorExtract {
namespace {

struct NameCase {
    const char* name;
    int expected;
};

// Digits after "uni" and "u" are hexadecimal, those after "a" or "g" and bare ones decimal.
// "uni00410042" holds two groups of four and yields the first, 0x41. 2147483647, the largest
// 32-bit int, still passes, while 99999999999 does not fit and gives 0.
TEST(GlyphNameToUnicode, ResolvesNamesByListAndConvention) {
    const NameCase cases[] = {
        {"", 0},
        {".notdef", 0},
        {"A", 0x41},
        {"A.sc", 0x41},
        {"f_f_i.alt", 0xFB03},
        {"fi", 0xFB01},
        {"f_l", 0xFB02},
        {"ffl", 0xFB04},
        {"ff", 0xFB00},   // from the glyph list
        {"f_f", 0},       // f-names keep underscores and match nothing
        {"T_h", 0x54},
        {"uni20AC", 0x20AC},
        {"uni20ac", 0x20AC},
        {"uni00410042", 0x41},
        {"uni0000", 0},
        {"uni41", 0},
        {"u20AC", 0x20AC},
        {"u1F600", 0x1F600},
        {"u41", 0},
        {"u1234567", 0},  // seven hex digits
        {"uD800", 0xD800},  // returned as read: callers filter
        {"u10FFFF", 0x10FFFF},
        {"a65", 65},
        {"a6x", 0},
        {"g12", 12},
        {"gx", 0},
        {"g1x", 0},
        {"65", 65},
        {"7", 7},
        {"2147483647", 2147483647},
        {"99999999999", 0},
        {"dalethatafpatah", 0x05D3},  // several code points in the list: the first
        {"Euro", 0x20AC},
        {"space", 0x20},
        {"quoteright", 0x2019},
    };
    for (const auto& c : cases) EXPECT_EQ(glyph_name_to_unicode(c.name), c.expected) << "name: " << c.name;
}

TEST(GlyphNameToUnicode, GlyphListHasEveryEntryOnce) {
    const auto& m = get_adobe_glyph_map();
    EXPECT_EQ(m.size(), 4281u);
    // Equal addresses show that repeated calls share one map.
    EXPECT_EQ(&m, &get_adobe_glyph_map());
    EXPECT_EQ(m.at("zukatakana"), 0x30BA);
    EXPECT_EQ(m.at("AEacute"), 0x01FC);
}

}  // namespace
}  // namespace CorExtract
