/*
 * Checks the fixed tables that turn the codes of simple fonts into glyph names and Unicode, and
 * the parser that applies a /Differences array on top of them. Table checks combine an entry count
 * with a few sample codes, so a lost or shifted row shows up. Conversion from names to code points
 * drops what it cannot resolve. The /Differences cases start from a small encoding that is already
 * filled, which shows both what is replaced and what is left alone.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fonts/base_encodings.h"
#include "fonts/symbol_font_tables.h"

namespace CorExtract {
namespace {

// Taking the array by reference fixes its length at 256, so a table of another size does not
// compile. Just null counts as unnamed; an empty string would be counted.
size_t named(const char* const (&table)[256]) {
    size_t n = 0;
    for (const char* name : table) n += name != nullptr;
    return n;
}

TEST(BaseEncodings, TablesHoldTheAnnexRows) {
    EXPECT_EQ(named(cv_glyph_name_from_adobe_standard), 149u);
    EXPECT_EQ(named(cv_glyph_name_from_mac_roman), 208u);
    // 224 is 256 less the 32 control codes checked below, so this table names every code from 0x20
    // to 0xFF. The codes tested for "bullet" further down are part of that.
    EXPECT_EQ(named(cv_glyph_name_from_win_ansi), 224u);
    EXPECT_EQ(named(cv_glyph_name_from_mac_expert), 165u);
    for (int c = 0; c < 0x20; ++c) {
        EXPECT_EQ(cv_glyph_name_from_adobe_standard[c], nullptr);
        EXPECT_EQ(cv_glyph_name_from_mac_roman[c], nullptr);
        EXPECT_EQ(cv_glyph_name_from_win_ansi[c], nullptr);
        EXPECT_EQ(cv_glyph_name_from_mac_expert[c], nullptr);
    }
    // Code 0x27 is the classic trap between the tables: the curly quoteright here, the straight
    // quotesingle in the Mac table, while this one keeps quotesingle at 0xA9.
    EXPECT_STREQ(cv_glyph_name_from_adobe_standard[0x27], "quoteright");
    EXPECT_STREQ(cv_glyph_name_from_adobe_standard[0xA4], "fraction");
    EXPECT_STREQ(cv_glyph_name_from_adobe_standard[0xA9], "quotesingle");
    EXPECT_STREQ(cv_glyph_name_from_adobe_standard[0xF5], "dotlessi");
    EXPECT_STREQ(cv_glyph_name_from_mac_roman[0x27], "quotesingle");
    EXPECT_STREQ(cv_glyph_name_from_mac_roman[0xCA], "space");
    EXPECT_STREQ(cv_glyph_name_from_mac_roman[0xDB], "currency");
    EXPECT_EQ(cv_glyph_name_from_mac_roman[0xF0], nullptr);
    for (int c : {0x7F, 0x81, 0x8D, 0x8F, 0x90, 0x9D}) EXPECT_STREQ(cv_glyph_name_from_win_ansi[c], "bullet") << c;
    EXPECT_STREQ(cv_glyph_name_from_mac_expert[0x21], "exclamsmall");
    EXPECT_STREQ(cv_glyph_name_from_mac_expert[0x5A], "ffl");
    EXPECT_STREQ(cv_glyph_name_from_mac_expert[0x7A], "Zsmall");
}

// The name has to match exactly: a leading slash, another letter case or a trailing space gives an
// empty map, so callers must strip the slash first.
TEST(BaseEncodings, ConvertsOnlyExactNames) {
    EXPECT_TRUE(base_encoding_unicode_map("/WinAnsiEncoding").empty());
    EXPECT_TRUE(base_encoding_unicode_map("winansiencoding").empty());
    EXPECT_TRUE(base_encoding_unicode_map("WinAnsiEncoding ").empty());

    const auto win = base_encoding_unicode_map("WinAnsiEncoding");
    EXPECT_EQ(win.at(0x80), 0x20AC);
    // Codes 0xA0 and 0xAD come out as the plain space and hyphen, not as U+00A0 and U+00AD.
    EXPECT_EQ(win.at(0xA0), 0x20);
    EXPECT_EQ(win.at(0xAD), 0x2D);
    EXPECT_EQ(win.at(0x81), 0x2022);
    // As many entries as the table has names, so each name resolved to a code point and none was
    // dropped.
    EXPECT_EQ(win.size(), 224u);
    EXPECT_EQ(win.begin()->first, 0x20);

    const auto std_enc = base_encoding_unicode_map("StandardEncoding");
    EXPECT_EQ(std_enc.at(0x27), 0x2019);
    EXPECT_EQ(std_enc.at(0x60), 0x2018);
    EXPECT_EQ(base_encoding_unicode_map("MacRomanEncoding").at(0xDB), 0xA4);
    const auto expert = base_encoding_unicode_map("MacExpertEncoding");
    EXPECT_EQ(expert.at(0x56), 0xFB00);
    EXPECT_EQ(expert.at(0x61), 0xF761);  // the glyph list's private-use small capital

    // Unlike the named encodings, this map also covers the control codes, from 0 up to 255.
    const auto id = identity_byte_map();
    EXPECT_EQ(id.size(), 256u);
    EXPECT_EQ(id.at(0), 0);
    EXPECT_EQ(id.at(255), 255);
}

// Five slots are filled and one survives. The surrogate, the value above 0x10FFFF, the empty name
// and the unknown name are left out rather than stored as 0, and so are the null slots.
TEST(BaseEncodings, GlyphNameTableDropsUnstorableCodePoints) {
    const char* table[256] = {};
    table[1] = "A";
    table[2] = "uD800";     // surrogate
    table[3] = "u110000";   // past Unicode
    table[4] = "";
    table[5] = "nosuchglyph";
    const auto m = glyph_name_table_to_unicode(table);
    EXPECT_EQ(m, (std::map<int, int>{{1, 0x41}}));
}

// The text may be a whole dictionary or just the key with its array, as the parser looks for
// /Differences inside it.
struct DiffCase {
    const char* dict;
    std::map<int, int> expected;  // starting from {65: 'Z'}
};

// A number sets the running code, and each name takes that code and moves it up by one. So [ 32
// /space /A 65 /B ] fills 32 and 33, then replaces 65. Codes outside 0 to 255 still count on but
// store nothing: after 254, /c falls on 256 and is lost. In 1/A/B<2>/C, /B lands on 2, then the
// digit 2 sets the code again and /C overwrites it.
TEST(ApplyDifferences, RunningCodeRules) {
    const DiffCase cases[] = {
        {"<< /Differences [ 32 /space /A 65 /B ] >>", {{32, 0x20}, {33, 0x41}, {65, 0x42}}},
        {"/Differences[24/breve/caron]", {{24, 0x2D8}, {25, 0x2C7}, {65, 0x5A}}},
        {"/Differences [ 300 /A /B ]", {{65, 0x5A}}},
        {"/Differences [ 65 /nosuchglyph ]", {{65, 0x5A}}},
        {"/Differences [ 65 /uD800 66 /u110000 ]", {{65, 0x5A}}},
        {"/Differences 65 /A", {{65, 0x5A}}},
        {"/Differences [/a /b]", {{0, 0x62}, {65, 0x5A}}},  // "a" falls on code -1
        {"/Differences [ -1 /a /b +7 /c - /d ]", {{0, 0x64}, {7, 0x63}, {65, 0x5A}}},  // bare sign: 0
        {"/Differences [ 254 /a /b /c ]", {{254, 0x61}, {255, 0x62}, {65, 0x5A}}},
        {"/Differences [ 99999999999999999999 /a 1 /b ]", {{1, 0x62}, {65, 0x5A}}},
        {"/Differences [ 1 /A]2 /B", {{1, 0x41}, {65, 0x5A}}},
        {"/Differences [ 1/A/B<2>/C", {{1, 0x41}, {2, 0x43}, {65, 0x5A}}},
    };
    for (const auto& c : cases) {
        std::map<int, int> enc{{65, 0x5A}};
        apply_differences(c.dict, enc, nullptr);
        EXPECT_EQ(enc, c.expected) << c.dict;
    }
}

// Names are recorded even where no code point is found. The unknown glyph leaves 65 as Z in enc
// but replaces "old" in names, and the bare slash takes code 66 with an empty name. Code 300 is
// out of range and reaches neither map.
TEST(ApplyDifferences, RecordsNamesEvenWhenUnresolved) {
    std::map<int, int> enc{{65, 0x5A}};
    std::map<int, std::string> names{{65, "old"}};
    apply_differences("/Differences [ 65 /nosuchglyph / 300 /A ]", enc, &names);
    EXPECT_EQ(enc.at(65), 0x5A);
    EXPECT_EQ(names, (std::map<int, std::string>{{65, "nosuchglyph"}, {66, ""}}));
}

TEST(SymbolFontTables, HoldTheirLayouts) {
    const auto& oml = get_oml_mapping();
    const auto& oms = get_oms_mapping();
    const auto& sym = get_symbol_mapping();
    const auto& zapf = get_zapf_dingbats_mapping();
    // 126 fits the codes 0 to 127 with two gaps: 15 and 127 in this table, 22 and 23 in the next
    // one.
    EXPECT_EQ(oml.size(), 126u);
    EXPECT_EQ(oms.size(), 126u);
    EXPECT_EQ(sym.size(), 184u);
    EXPECT_EQ(zapf.size(), 96u);
    EXPECT_EQ(oml.count(15), 0u);
    EXPECT_EQ(oml.count(127), 0u);
    EXPECT_EQ(oml.at(0), 0x393);
    EXPECT_EQ(oml.at(126), 0x20D7);
    EXPECT_EQ(oms.count(22) + oms.count(23), 0u);
    EXPECT_EQ(oms.at(47), 0x221D);
    // This code point lies above 0xFFFF, so the tables need values wider than 16 bits.
    EXPECT_EQ(oms.at(65), 0x1D49C);
    EXPECT_EQ(sym.at(78), 0x39D);
    EXPECT_EQ(sym.at(88), 0x39E);
    // Codes 102 and 106 share one code point, so this table cannot be inverted without losing a
    // code.
    EXPECT_EQ(sym.at(102), 0x3D5);
    EXPECT_EQ(sym.at(106), 0x3D5);
    for (int c : {0, 32, 127, 160, 240, 243, 244, 245, 255}) EXPECT_EQ(sym.count(c), 0u) << c;
    EXPECT_EQ(sym.at(254), 0x23AD);
    EXPECT_EQ(zapf.at(32), 0x20);
    EXPECT_EQ(zapf.at(33), 0x2701);
    EXPECT_EQ(zapf.at(72), 0x2605);
    EXPECT_EQ(zapf.at(119), 0x25D7);
    EXPECT_EQ(zapf.at(127), 0x275F);
    // Repeated calls return the same object, not a new copy, so the reference taken above still
    // names the current table.
    EXPECT_EQ(&sym, &get_symbol_mapping());
}

}  // namespace
}  // namespace CorExtract
