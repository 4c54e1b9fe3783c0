/*
 * Checks the plain text that built_page_plain_text makes from hand-made pages. The cases cover
 * where a line feed goes between lines and blocks, when a line-end hyphen is dropped, which code
 * points leave no text, and what sorting changes. Positions matter to the sorted case, where y
 * runs up the page; the other calls pass false and get the blocks in the order given.
 */
#include <gtest/gtest.h>

#include "page_model_fixture.h"
#include "python/plain_text.h"

using namespace CorExtract;
using corvane_test::built_page;
using corvane_test::image_block;
using corvane_test::make_char;
using corvane_test::make_line;
using corvane_test::text_block;
using corvane_test::text_line;

TEST(PlainText, BlockAndLineSeparators) {
    const CorBlock a = text_block({text_line("A", 10, 700)});
    const CorBlock b = text_block({text_line("B", 10, 600)});
    const CorBlock image = image_block({100, 100, 200, 200});
    const CorBlock two_lines = text_block({text_line("ab", 10, 500), text_line("cd", 10, 488)});
    // Lines of spaces (drawn, or a no-break space) are left out, and a block of nothing else with them.
    const CorBlock with_blank = text_block({text_line("ab", 10, 500), text_line(" ", 10, 488),
                                            make_line({make_char(' ', 10, 476), make_char(0xA0, 15, 476)}),
                                            text_line("cd", 10, 464)});
    // A blank block adds neither text nor a separator: a, blank, b, blank gives one line feed
    // between A and B and none at the end.
    const CorBlock blank = text_block({text_line("  ", 10, 400)});
    struct Case {
        std::vector<CorBlock> blocks;
        const char* text;
    } cases[] = {
        {{a, b}, "A\nB"},
        // The text never ends in a separator, whatever blocks follow its last line.
        {{a, image}, "A"},
        {{a, image, b}, "A\nB"},
        {{image, a}, "A"},
        {{two_lines}, "ab\ncd"},
        {{with_blank}, "ab\ncd"},
        {{a, blank, b, blank}, "A\nB"},
        {{blank}, ""},
        {{}, ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(built_page_plain_text(built_page(cases[i].blocks), false), cases[i].text) << i;
}

TEST(PlainText, HyphenatedLines) {
    CorLine first = text_line("exam-", 10, 500);
    // The fixture leaves this flag unset, so the test sets it by hand. With it, the "-" and the
    // line feed both go: "exam-" and "ple" join as "example".
    first.hyphenated = true;
    EXPECT_EQ(built_page_plain_text(built_page({text_block({first, text_line("ple", 10, 488)})}), false), "example");

    // A soft hyphen stays; only the line feed goes.
    CorLine soft = make_line({make_char('x', 10, 500), make_char(0xAD, 15, 500)});
    soft.hyphenated = true;
    EXPECT_EQ(built_page_plain_text(built_page({text_block({soft, text_line("y", 10, 488)})}), false), "x\xC2\xADy");

    // Hyphenated and last in its block: the "-" goes and the block separator still follows.
    EXPECT_EQ(built_page_plain_text(built_page({text_block({first}), text_block({text_line("z", 10, 300)})}), false),
              "exam\nz");
}

TEST(PlainText, CodePointsWithoutUtf8AndSeparators) {
    // Zero, a surrogate, a value above 0x10FFFF and a negative one leave no trace, and the
    // characters after them are still written. U+2028 becomes a line feed, and U+1F600 its four
    // UTF-8 bytes.
    CorLine line = make_line({make_char('a', 10, 500), make_char(0, 15, 500), make_char(0xD800, 20, 500),
                              make_char(0x110000, 25, 500), make_char(-1, 30, 500), make_char(0x2028, 35, 500),
                              make_char(0x1F600, 40, 500)});
    EXPECT_EQ(built_page_plain_text(built_page({text_block({line})}), false), "a\n\xF0\x9F\x98\x80");
}

TEST(PlainText, SortChangesOnlyTheBlockOrder) {
    const CorBlock low = text_block({text_line("low", 10, 100)});
    const CorBlock high = text_block({text_line("high", 10, 700)});
    // One const page serves both calls, so the sort has to leave the model's own block order
    // alone.
    const BuiltPage built = built_page({low, high});
    EXPECT_EQ(built_page_plain_text(built, false), "low\nhigh");
    EXPECT_EQ(built_page_plain_text(built, true), "high\nlow");
}
