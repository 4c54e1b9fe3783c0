/*
 * Feeds CMap text to parse_tounicode_cmap and checks the map it returns, from character codes to
 * sequences of Unicode code points. Small helpers turn a string into bytes and wrap entries in a
 * block, and the table tests compare whole maps, so a surplus code fails as well as a missing one.
 * The first tests cover the syntax of the blocks, the later ones the limits that keep hostile
 * input cheap, the built-in maps laid underneath, and CMaps read from fixture files. The helpers
 * keep no state, so the tests do not depend on their order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fonts/builtin_cmap.h"
#include "fonts/tounicode_cmap_parser.h"

namespace CorExtract {
namespace {

using Seq = std::vector<int>;

// Copies by iterators and not from a C string, so NUL bytes and bytes above 0x7F reach the parser.
std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

FontUnicodeMap parse(const std::string& s) { return parse_tounicode_cmap(bytes(s)); }

// The count is 1 even where a test passes two entries. That works because the parser reads up to
// four entries for each one announced, as BlockEntryLimits shows.
std::string bfchar(const std::string& entries) { return "1 beginbfchar " + entries + " endbfchar"; }

struct CMapCase {
    // Printed when the case fails.
    const char* what;
    std::string cmap;
    FontUnicodeMap expected;
};

// Destinations are read as UTF-16BE: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
// With an odd number of bytes the first stands alone, so 41 42 43 gives 0x41 and 0x4243, and a
// missing last digit counts as 0. A sequence with a lone surrogate or U+0000 in it is dropped
// whole. A source code of more than 31 bits ends the block, so the entry for 02 after it is lost
// too.
TEST(ParseToUnicodeCMap, CharBlocks) {
    const CMapCase cases[] = {
        {"two code points", "1 beginbfchar <0041> <00420043> endbfchar", {{0x41, {0x42, 0x43}}}},
        {"one-byte destination", bfchar("<01> <41>"), {{1, {0x41}}}},
        {"odd digit count", bfchar("<01> <041>"), {{1, {0x410}}}},
        {"three bytes", bfchar("<01> <414243>"), {{1, {0x41, 0x4243}}}},
        {"surrogate pair", bfchar("<01> <D83DDE00>"), {{1, {0x1F600}}}},
        {"lone high surrogate", bfchar("<01> <D83D>"), {}},
        {"lone low surrogate", bfchar("<01> <DE00>"), {}},
        {"high surrogate then letter", bfchar("<01> <D83D0041>"), {}},
        {"U+0000 is no text", bfchar("<01> <0000>"), {}},
        {"NUL inside a sequence", bfchar("<01> <00410000>"), {}},
        {"zero byte", bfchar("<01> <00>"), {}},
        {"white space in hex", bfchar("<0 1> < 00 4 1 >"), {{1, {0x41}}}},
        {"literal", bfchar("<01> (A)"), {{1, {0x41}}}},
        {"octal literal", bfchar("<01> (\\101)"), {{1, {0x41}}}},
        {"literal pair", bfchar("<01> (\\000A)"), {{1, {0x41}}}},
        {"escaped parenthesis", bfchar("<01> (\\))"), {{1, {0x29}}}},
        {"nested parentheses", bfchar("<01> (\\0\\()"), {{1, {0x28}}}},
        {"empty literal", bfchar("<01> ()"), {}},
        {"bad hex digit", bfchar("<01> <00G1>"), {}},
        {"literal is no source code: pairs re-form", bfchar("(A) <0041> <02> <0042>"), {{0x41, {2}}}},
        {"leading zero bytes in code", bfchar("<0000000041> <0042>"), {{0x41, {0x42}}}},
        {"code past 31 bits ends block", "2 beginbfchar <80000000> <0041> <02> <0042> endbfchar", {}},
        {"later entry replaces", "2 beginbfchar <01> <0041> <01> <0042> endbfchar", {{1, {0x42}}}},
        {"non-hex tokens are passed over", "2 beginbfchar foo <01> <0041> endbfchar", {{1, {0x41}}}},
        {"cidchar", "2 begincidchar <01> 5 <02> 0 endcidchar", {{1, {5}}}},
        {"cidchar surrogate", "2 begincidchar <01> 55296 <02> +66 endcidchar", {{2, {66}}}},
        {"cidchar non-number", "1 begincidchar <01> x5 endcidchar", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.cmap), c.expected) << c.what;
}

// Several cases carry a second entry, 05 05 0041, as a probe: it appears in the result when a
// fault skips one entry, and is absent when the fault ends the block. In a range the last code
// point counts up, so 0066 0069 is followed by 0066 006A. In an array a bad string still uses up
// its code while a bare word uses none, hence 0062 lands on code 1.
TEST(ParseToUnicodeCMap, RangeBlocks) {
    const CMapCase cases[] = {
        {"single code point", "1 beginbfrange <0000> <0002> <0041> endbfrange",
         {{0, {0x41}}, {1, {0x42}}, {2, {0x43}}}},
        {"array", "1 beginbfrange <0000> <0002> [<0061> <0062>] endbfrange", {{0, {0x61}}, {1, {0x62}}}},
        {"array past high", "1 beginbfrange <0000> <0000> [<0061> <0062>] endbfrange", {{0, {0x61}}}},
        {"array skips bad strings", "1 beginbfrange <0000> <0002> [<D800> x <0062> (c)] endbfrange",
         {{1, {0x62}}, {2, {0x63}}}},
        {"sequence", "1 beginbfrange <0000> <0001> <00660069> endbfrange", {{0, {0x66, 0x69}}, {1, {0x66, 0x6A}}}},
        {"high code 0x10000 ends block", "2 beginbfrange <0000> <010000> <0041> <05> <05> <0041> endbfrange", {}},
        {"low above high ends block", "2 beginbfrange <0002> <0001> <0041> <05> <05> <0041> endbfrange", {}},
        {"stops at U+10FFFF", "1 beginbfrange <0000> <0002> <DBFFDFFE> endbfrange", {{0, {0x10FFFE}}, {1, {0x10FFFF}}}},
        {"crosses the surrogates", "1 beginbfrange <0000> <0002> <D7FF> endbfrange", {{0, {0xD7FF}}}},
        {"starts at U+0000", "1 beginbfrange <0000> <0001> <0000> endbfrange", {{1, {1}}}},
        {"unparsable destination skips entry", "2 beginbfrange <00> <01> <D800> <05> <05> <0041> endbfrange",
         {{5, {0x41}}}},
        {"name destination ends block", "2 beginbfrange <00> <01> /x <05> <05> <0041> endbfrange", {}},
        {"no destination", "1 beginbfrange <00> <01>", {}},
        {"cidrange", "1 begincidrange <00> <02> 0 endcidrange", {{1, {1}}, {2, {2}}}},
        {"cidrange non-number ends block", "2 begincidrange <00> <02> <00> <05> <05> 7 endcidrange", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.cmap), c.expected) << c.what;
}

TEST(ParseToUnicodeCMap, BlockEntryLimits) {
    std::string ten;
    // Ten entries with different codes, so the size of the map is the number of entries read.
    for (int i = 1; i <= 10; ++i) {
        char e[32];
        std::snprintf(e, sizeof e, "<%02X> <00%02X> ", i, 0x40 + i);
        ten += e;
    }
    // Four times the announced count is read: 2 gives 8 of the 10 entries. A count that is
    // missing, 0 or 65536 sets no such limit.
    EXPECT_EQ(parse("2 beginbfchar " + ten + "endbfchar").size(), 8u);
    EXPECT_EQ(parse("beginbfchar " + ten + "endbfchar").size(), 10u);
    EXPECT_EQ(parse("0 beginbfchar " + ten + "endbfchar").size(), 10u);
    EXPECT_EQ(parse("65536 beginbfchar " + ten + "endbfchar").size(), 10u);
    // A count that cuts a block short leaves the rest of its entries unread, later blocks not.
    EXPECT_EQ(parse("1 beginbfchar " + ten + "endbfchar 1 beginbfchar <FF> <0041> endbfchar").size(), 5u);
}

// A block cut off by the end of the data, or by a comment that swallows its closing word, still
// keeps the entries read before that.
TEST(ParseToUnicodeCMap, Tokenizing) {
    const CMapCase cases[] = {
        {"comment", bfchar("<01> % <02>\n <0041>"), {{1, {0x41}}}},
        {"comment to the end", bfchar("<01> <0041> % endbfchar"), {{1, {0x41}}}},
        {"unbalanced '<' keeps earlier tokens", "2 beginbfchar <01> <0041> <02 0042", {{1, {0x41}}}},
        {"stray '>'", bfchar("<01> > <0041>"), {{1, {0x41}}}},
        {"dictionary brackets are no strings", "2 beginbfchar << <01> <0041> >> endbfchar", {{1, {0x41}}}},
        {"codespace block passed over", "1 begincodespacerange <01> <0041> endcodespacerange", {}},
        {"no white space", "1 beginbfchar<01><0041>endbfchar", {{1, {0x41}}}},
        {"block words must be whole", "1 xbeginbfchar <01> <0041> endbfchar", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.cmap), c.expected) << c.what;
}

TEST(ParseToUnicodeCMap, StringTokensUpTo4096Characters) {
    // A hex string of n units, 4 * n + 2 characters with its brackets: 1023 units give 4,094 and
    // 1025 give 4,102, one on each side of the limit.
    auto units = [](int n) {
        std::string t = "<";
        for (int i = 0; i < n; ++i) t += "0041";
        return t + ">";
    };
    FontUnicodeMap m = parse(bfchar("<01> " + units(1023)));  // 4,094 characters
    ASSERT_EQ(m.count(1), 1u);
    EXPECT_EQ(m.at(1).size(), 1023u);
    EXPECT_TRUE(parse(bfchar("<01> " + units(1025))).empty());  // 4,102 characters
    // A literal past the limit is cut into a token that no longer decodes.
    EXPECT_TRUE(parse(bfchar("<01> (" + std::string(5000, 'A') + ")")).empty());
    // The 4000 letters are read in pairs, each pair one code point 0x4141, hence 2000.
    EXPECT_EQ(parse(bfchar("<01> (" + std::string(4000, 'A') + ")")).at(1).size(), 2000u);
}

TEST(ParseToUnicodeCMap, BinaryGuard) {
    // Puts n equal bytes in front and fills up to 64 with spaces, so exactly n suspect bytes fall
    // within the part that is looked at.
    auto with_high_bytes = [](int n, uint8_t b) {
        std::string s(static_cast<size_t>(n), static_cast<char>(b));
        s += std::string(static_cast<size_t>(64 - n), ' ');
        return s + bfchar("<01> <0041>");
    };
    // More than 16 of the 64 bytes must be suspect before the data is refused: 17 is too many, 16
    // is not. Control bytes such as 0x01 and 0x08 count like bytes from 0x80 up, but NUL and tab
    // do not.
    EXPECT_TRUE(parse(with_high_bytes(17, 0x80)).empty());
    EXPECT_EQ(parse(with_high_bytes(16, 0xFF)).size(), 1u);
    EXPECT_TRUE(parse(with_high_bytes(17, 0x01)).empty());
    EXPECT_TRUE(parse(with_high_bytes(17, 0x08)).empty());
    EXPECT_EQ(parse(with_high_bytes(40, 0x00)).size(), 1u);
    EXPECT_EQ(parse(with_high_bytes(40, 0x09)).size(), 1u);
    EXPECT_TRUE(parse("").empty());
    // Only the first 64 bytes are looked at.
    EXPECT_EQ(parse(std::string(64, ' ') + std::string(40, '\x90') + bfchar("<01> <0041>")).size(), 1u);
}

TEST(ParseToUnicodeCMap, UseCMapLaysTheBuiltinMapUnderneath) {
    const FontUnicodeMap& japan = load_system_unicode_cmap_by_name("Adobe-Japan1-UCS2");
    // The blocks come before usecmap, yet they win over the built-in map. Code 1 replaces an entry
    // the built-in map has and 0xFFFF0 adds one it lacks, so the size grows by one.
    FontUnicodeMap m = parse("2 beginbfchar <0001> <0058> <000FFFF0> <0059> endbfchar /Adobe-Japan1-UCS2 usecmap");
    EXPECT_EQ(m.size(), japan.size() + 1);
    EXPECT_EQ(m.at(1), Seq{0x58});
    EXPECT_EQ(m.at(2), japan.at(2));
    EXPECT_EQ(m.at(0xFFFF0), Seq{0x59});
    // One code can stand for several letters in the built-in map too: here the three of "sec".
    EXPECT_EQ(m.at(8189), (Seq{0x73, 0x65, 0x63}));

    // An unknown name adds nothing and leaves the CMap's own entries in place.
    EXPECT_EQ(parse("/NoSuchCMap usecmap " + bfchar("<01> <0041>")), (FontUnicodeMap{{1, {0x41}}}));
    // The last usecmap that names a non-empty map wins.
    m = parse("/Adobe-Japan1-UCS2 usecmap /Identity-H usecmap /Nope usecmap");
    EXPECT_EQ(m.size(), load_system_unicode_cmap_by_name("Identity-H").size());
    EXPECT_TRUE(parse("usecmap").empty());
    EXPECT_TRUE(parse("/ usecmap").empty());
}

// The budget counts code points stored, replaced ones included: 16 ranges of 65,536 codes make
// 1,048,576.
TEST(ParseToUnicodeCMap, HostileRangesStayWithinTheBudget) {
    const auto start = std::chrono::steady_clock::now();
    // 40 full ranges would store 2.6 million entries; the budget takes 16, the rest are skipped.
    std::string cmap = "100 beginbfrange ";
    // Starting at U+E000 keeps the whole range clear of the surrogates, so none of the 65,536
    // codes is dropped and each range costs its full amount.
    for (int i = 0; i < 16; ++i) cmap += "<0000> <FFFF> <E000> ";
    for (int i = 0; i < 24; ++i) cmap += "<0000> <FFFF> <DB80DC00> ";
    cmap += "endbfrange";
    FontUnicodeMap m = parse(cmap);
    EXPECT_EQ(m.size(), 0x10000u);
    // The later ranges would have put U+F0000 here; the older value shows that they were skipped.
    EXPECT_EQ(m.at(0), Seq{0xE000});

    // Long sequences count by their length: 65,536 codes x 1,000 code points is skipped whole,
    // and so is everything once the budget is spent.
    std::string seq = "<";
    for (int i = 0; i < 1000; ++i) seq += "0041";
    seq += ">";
    // The range would need 65,536,000 code points. It is skipped without being charged, so the
    // entry after it still finds room.
    m = parse("1 beginbfrange <0000> <FFFF> " + seq + " endbfrange " + bfchar("<01> <0042>"));
    EXPECT_EQ(m, (FontUnicodeMap{{1, {0x42}}}));

    std::string many;
    // Two code points per code make 131,072 a range, so eight of the 200 ranges use up the budget
    // exactly.
    for (int i = 0; i < 200; ++i) many += "1 beginbfrange <0000> <FFFF> <0041E000> endbfrange ";
    m = parse(many + bfchar("<01> <0043>"));
    EXPECT_EQ(m.size(), 0x10000u);
    EXPECT_EQ(m.at(1), (Seq{0x41, 0xE001}));  // the final bfchar found no budget left

    // Codes whose text is dropped cost nothing.
    m = parse("1 beginbfrange <0000> <FFFF> <0041> endbfrange");
    // Counting up from U+0041 runs through D800..DFFF, and those 0x800 codes get no entry.
    EXPECT_EQ(m.size(), 0x10000u - 0x800u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// Opened as binary so that no byte is altered on the way. A file that cannot be opened gives an
// empty vector, which fails the comparisons that follow.
std::vector<uint8_t> fixture(const char* name) {
    std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/tests/cpp/fonts/fixtures/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ParseToUnicodeCMap, RealCMaps) {
    FontUnicodeMap m = parse_tounicode_cmap(fixture("tounicode_supplementary_plane.cmap"));
    // Destinations in plane 15 arrive as surrogate pairs and must come out as single code points.
    EXPECT_EQ(m, (FontUnicodeMap{{0x1E, {0xF0000 + 0x3B2}}, {0x4B, {0xF03D9}}, {0xD1, {0xF0457}}}));

    m = parse_tounicode_cmap(fixture("tounicode_bfrange_array.cmap"));
    // Code 1 maps to a tab: unlike U+0000, this control character is kept as text.
    EXPECT_EQ(m, (FontUnicodeMap{{1, {9}}, {2, {0x62}}, {3, {0x61}}, {4, {0x72}}, {5, {0x44}}, {6, {0x45}},
                                 {7, {0x46}}}));

    m = parse_tounicode_cmap(fixture("tounicode_ligatures.cmap"));
    EXPECT_EQ(m.size(), 84u);
    // Ligature codes give their separate letters: "fl" here and "fi" for 0x1F.
    EXPECT_EQ(m.at(0x1D), (Seq{0x66, 0x6C}));
    EXPECT_EQ(m.at(0x1F), (Seq{0x66, 0x69}));
    EXPECT_EQ(m.at(0x92), Seq{0x2019});
    EXPECT_EQ(m.at(0xFB), Seq{0xFB});
}

}  // namespace
}  // namespace CorExtract
