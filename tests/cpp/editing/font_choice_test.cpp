/*
 * Checks which slot of font_slot_grid is picked for a text task and its code points. Each test
 * fills the grid through add_fake_slot, whose first two arguments are the cell (row 1 for bold,
 * column 1 for italic), followed by the name and the covered characters. A slot covering the whole
 * text is preferred, with the family deciding among such slots before the style. Failing that, the
 * best partial coverage wins, and when nothing is covered the family and then the first slot
 * decide.
 */
#include <gtest/gtest.h>

#include "editing/insert_text/font_cache.h"
#include "editing/insert_text/font_choice.h"
#include "tests/cpp/editing/shaping_test_support.h"

using namespace Corvane;
using shaping_test::add_fake_slot;
using shaping_test::FontCacheTest;

namespace {

CorInsertTextTask task_for(const std::string& family, bool bold = false, bool italic = false) {
    CorInsertTextTask t;
    t.font_family = family;
    t.bold = bold;
    t.italic = italic;
    return t;
}

const std::vector<uint32_t> kAb = {'a', 'b'};

}  // namespace

TEST_F(FontCacheTest, FamilyWithFullCoverageBeatsStyle) {
    add_fake_slot(0, 0, "Arial", {'a', 'b'});
    FontSlot& bi_other = add_fake_slot(1, 1, "Other", {'a', 'b'});
    // The slot was added as "Arial" but carries the normalised key "arial". It sits in the regular
    // cell, so the bold italic request is given up in favour of the family.
    EXPECT_EQ(resolve_font_for_text(task_for("Arial", true, true), kAb)->family, "arial");
    // Without a family the requested cell's first covering slot wins.
    EXPECT_EQ(resolve_font_for_text(task_for("", true, true), kAb), &bi_other);
    // A family nobody has: the requested cell first, else cell order.
    EXPECT_EQ(resolve_font_for_text(task_for("Zapf", false, true), kAb)->family, "arial");
}

TEST_F(FontCacheTest, FullCoverageOfAnotherFamilyBeatsPartialFamilyMatch) {
    add_fake_slot(0, 0, "Arial", {'a'});
    FontSlot& full = add_fake_slot(1, 0, "Other", {'a', 'b'});
    // Arial lacks 'b', so keeping to the requested family would leave a character undrawn.
    EXPECT_EQ(resolve_font_for_text(task_for("Arial"), kAb), &full);
}

TEST_F(FontCacheTest, BestPartialCoverageWithRowAndOrderTieBreaks) {
    const std::vector<uint32_t> text = {'a', 'b', 0x4E00};  // nobody has the Han character
    FontSlot& one = add_fake_slot(0, 0, "One", {'a'});
    FontSlot& two_regular = add_fake_slot(0, 0, "Two", {'a', 'b'});
    FontSlot& two_bold = add_fake_slot(1, 0, "Three", {'a', 'b'});
    (void)one;
    // Both two_regular and two_bold cover two of the three characters; the request is not bold, so
    // row 0 breaks the tie.
    EXPECT_EQ(resolve_font_for_text(task_for(""), text), &two_regular);
    EXPECT_EQ(resolve_font_for_text(task_for("", true), text), &two_bold);  // requested row wins
    // Family bonus outweighs the row bonus, coverage outweighs both.
    EXPECT_EQ(resolve_font_for_text(task_for("Two", true), text), &two_regular);
    // "One" matches the family but covers one character, against two for two_bold.
    EXPECT_EQ(resolve_font_for_text(task_for("One", true), text), &two_bold);
    // A repeated code point counts twice.
    FontSlot& han = add_fake_slot(0, 1, "Han", {0x4E00});
    // Han scores 3 for its repeated character, while the other slots score 1 for 'a'.
    EXPECT_EQ(resolve_font_for_text(task_for(""), {'a', 0x4E00, 0x4E00, 0x4E00}), &han);
}

TEST_F(FontCacheTest, NothingCoveredFallsBackToFamilyThenFirstSlot) {
    add_fake_slot(0, 1, "Zeta", {'z'});
    FontSlot& bold_arial = add_fake_slot(1, 0, "Arial", {'z'});
    // Cell [0][0] is empty, so this slot is the first in cell order.
    FontSlot& first = font_slot_grid[0][1].front();
    const std::vector<uint32_t> text = {0x4E00};
    // The family is searched across cells here: a regular request still gets the Arial in the bold
    // row.
    EXPECT_EQ(resolve_font_for_text(task_for("Arial"), text), &bold_arial);
    EXPECT_EQ(resolve_font_for_text(task_for(""), text), &first);
    EXPECT_EQ(resolve_font_for_text(task_for("Nobody"), text), &first);
}

TEST_F(FontCacheTest, CodePointAboveUnicodeCountsAsMissing) {
    FontSlot& a = add_fake_slot(0, 0, "A", {'a'});
    FontSlot& ab = add_fake_slot(0, 0, "AB", {'a', 'b'});
    // No slot covers everything; 'b' still decides between them.
    EXPECT_EQ(resolve_font_for_text(task_for("A"), {'a', 'b', 0x110000}), &ab);
    // Each slot covers just the 'a', so the tie goes to the requested family.
    EXPECT_EQ(resolve_font_for_text(task_for("A"), {'a', 0x1FFFFF}), &a);
}

TEST_F(FontCacheTest, EmptyInputOrEmptyCacheGivesNone) {
    EXPECT_EQ(resolve_font_for_text(task_for("Arial"), kAb), nullptr);
    add_fake_slot(0, 0, "Arial", {'a'});
    EXPECT_EQ(resolve_font_for_text(task_for("Arial"), {}), nullptr);
    CorInsertTextTask t = task_for("Arial");
    // The resolver is called with code points alone; family and style come from the task it was
    // made from.
    FontResolver resolver = resolve_task_font(t);
    std::vector<uint32_t> cps = {'a'};
    EXPECT_EQ(resolver(cps), &font_slot_grid[0][0].front());
}
