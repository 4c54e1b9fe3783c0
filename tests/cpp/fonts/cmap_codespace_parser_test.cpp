/*
 * Runs a table of small CMap texts through the codespace parser and compares the complete list of
 * ranges each one yields, so a missing, extra or misplaced range fails the case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fonts/cmap_codespace_parser.h"

namespace CorExtract {
namespace {

using Ranges = std::vector<CorCodeSpaceRange>;

Ranges parse(const std::string& s) { return parse_cmap_codespace_ranges({s.begin(), s.end()}); }

// Ranges come back with longer codes first and, within one length, by ascending low value, even
// across blocks. The low value compares as unsigned: a signed order would put 0xFFFFFFFF before 1.
TEST(ParseCMapCodespaceRanges, Cases) {
    const struct {
        const char* what;
        // The count before the operator decides how many pairs are read, not the end keyword: a
        // count of 3 over two pairs goes on past endcodespacerange and takes <A0> <DF>. Running
        // out of tokens ends the reading, and a low value without its partner is ignored.
        std::string cmap;
        // Each range is the code length in bytes, then low and high. An odd last digit is padded
        // with a zero, so <F> reads as 0xF0, and a pair with bad hex is dropped while the next one
        // is still read.
        Ranges expected;
    } cases[] = {
        {"longer codes first", "2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange",
         {{2, 0x8140, 0x9FFC}, {1, 0x00, 0x80}}},
        {"identity", "1 begincodespacerange <0000> <FFFF> endcodespacerange", {{2, 0, 0xFFFF}}},
        {"short block borrows later pairs",
         "3 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange /x <A0> <DF>", {{2, 0x8140, 0x9FFC}, {1, 0, 0x80}, {1, 0xA0, 0xDF}}},
        {"unequal lengths dropped", "2 begincodespacerange <00> <0080> <81> <9F> endcodespacerange", {{1, 0x81, 0x9F}}},
        {"over four bytes dropped", "1 begincodespacerange <0000000000> <00000000FF> endcodespacerange", {}},
        {"four bytes", "1 begincodespacerange <00000000> <FFFFFFFF> endcodespacerange", {{4, 0, 0xFFFFFFFF}}},
        {"low above high kept", "1 begincodespacerange <90> <10> endcodespacerange", {{1, 0x90, 0x10}}},
        {"unsigned order", "2 begincodespacerange <FFFFFFFF> <FFFFFFFF> <00000001> <00000002> endcodespacerange",
         {{4, 1, 2}, {4, 0xFFFFFFFF, 0xFFFFFFFF}}},
        {"no count: passed over", "begincodespacerange <00> <FF> endcodespacerange", {}},
        {"count zero", "0 begincodespacerange <00> <FF> endcodespacerange", {}},
        {"parentheses are ordinary", "(1) begincodespacerange <00> <FF> endcodespacerange", {}},
        {"odd digits", "1 begincodespacerange <0> <F> endcodespacerange", {{1, 0, 0xF0}}},
        {"bad hex", "2 begincodespacerange <0G> <FF> <00> <7F> endcodespacerange", {{1, 0, 0x7F}}},
        {"two blocks", "1 begincodespacerange <00> <7F> endcodespacerange 1 begincodespacerange <8000> <FFFF> endcodespacerange",
         {{2, 0x8000, 0xFFFF}, {1, 0, 0x7F}}},
        {"odd token count", "1 begincodespacerange <00>", {}},
        {"huge count ends with the tokens", "2147483647 begincodespacerange <00> <7F> <80> endcodespacerange", {{1, 0, 0x7F}}},
        {"comment", "1 begincodespacerange % <00> <01>\n<10> <20> endcodespacerange", {{1, 0x10, 0x20}}},
    };
    // A failing case prints its label and the remaining cases still run.
    for (const auto& c : cases) EXPECT_EQ(parse(c.cmap), c.expected) << c.what;
}

}  // namespace
}  // namespace CorExtract
