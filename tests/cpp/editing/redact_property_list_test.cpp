#include <string>

#include <gtest/gtest.h>

#include "editing/redact/dict_entries.h"
#include "editing/redact/property_list.h"

using namespace corvane;

TEST(RedactPropertyList, TextEntriesGoWhateverTheirSpelling) {
    struct Case {
        const char* dict;
        const char* without;  // inline, references dropped
        int mcid;
        bool has_text;
    };
    const Case cases[] = {
        {"<</ActualText (Secret) /MCID 4>>", "<< /MCID 4 >>", 4, true},
        {"<< /Actual#54ext <53656372> /Alt (a) /E (b) /Lang (en) >>", "<< /Lang (en) >>", -1, true},
        // A ">>" or a key inside a string or a nested value is not an entry of the list.
        {"<< /Lang (x /ActualText >>) /Nested << /Alt (y) >> /MCID 2 >>",
         "<< /Lang (x /ActualText >>) /Nested << /Alt (y) >> /MCID 2 >>", 2, false},
        {"<< /OC 12 0 R /ActualText 7 0 R /MCID -3 >>", "<< /MCID -3 >>", -1, true},
        // Entries that cannot all be read (never closed, a value no walk delimits) may hide text;
        // the empty name is a value as any other.
        {"<< /MCID 1.5 /Flag true /ActualText", "<< /MCID 1.5 /Flag true >>", -1, true},
        {"<< /MCID 3 /X { /ActualText (Secret) >>", "<< /MCID 3 >>", 3, true},
        {"<< /X / /MCID 3 /Lang (en) >>", "<< /X / /MCID 3 /Lang (en) >>", 3, false},
        {"", "<< >>", -1, false},
    };
    for (const Case& c : cases) {
        PropertyListFacts facts = read_property_list(c.dict);
        EXPECT_EQ(facts.mcid, c.mcid) << c.dict;
        EXPECT_EQ(facts.has_text_entries, c.has_text) << c.dict;
        EXPECT_EQ(without_text_entries(c.dict, true), c.without) << c.dict;
    }
    // Kept where it may keep references (an indirect object, not an inline list).
    EXPECT_EQ(without_text_entries("<< /OC 12 0 R /Alt (x) >>", false), "<< /OC 12 0 R >>");
}

TEST(RedactDictEntries, EditsKeepEveryOtherByte) {
    const std::string page = "<< /Type /Page /Annots [4 0 R 5 0 R] % comment /Annots\n /Contents 6 0 R >>";
    EXPECT_EQ(replace_dict_value(page, "Annots", "[5 0 R]"),
              "<< /Type /Page /Annots [5 0 R] % comment /Annots\n /Contents 6 0 R >>");
    EXPECT_EQ(replace_dict_value(page, "Missing", "1"), page);
    // A key written twice reads as its last entry; the edit leaves the key once.
    const std::string twice = "<< /Annots [4 0 R] /Type /Page /Annots [5 0 R 6 0 R] >>";
    EXPECT_EQ(dict_entry(twice, "Annots"), "[5 0 R 6 0 R]");
    EXPECT_EQ(replace_dict_value(twice, "Annots", "[6 0 R]"), "<<  /Type /Page /Annots [6 0 R] >>");
    EXPECT_EQ(set_dict_value(twice, "Annots", "[]"), "<<  /Type /Page /Annots [] >>");
    EXPECT_EQ(remove_dict_entries(page, [](const DictEntrySpan& e) { return e.key == "Type"; }),
              "<<  /Annots [4 0 R 5 0 R] % comment /Annots\n /Contents 6 0 R >>");
    bool complete = true;
    EXPECT_EQ(dict_entry_spans("<< /A [1 2", &complete).size(), 0u);
    EXPECT_FALSE(complete);
    // A NUL between entries is white space: the entries after it are still found and removed.
    const std::string nul_page("<<\0/Type /Page\0/ActualText\0(x) /Contents 6 0 R >>", 49);
    EXPECT_EQ(remove_dict_entries(nul_page, [](const DictEntrySpan& e) { return e.key == "ActualText"; }),
              std::string("<<\0/Type /Page\0 /Contents 6 0 R >>", 34));
    EXPECT_EQ(reference_number("12 0 R"), 12);
    EXPECT_EQ(reference_number("12 0"), 0);
    EXPECT_EQ(reference_number("(12 0 R)"), 0);
}

TEST(RedactDictEntries, SetAddsBeforeTheCloseOrReplaces) {
    EXPECT_EQ(set_dict_value("<< /A 1 >>", "A", "2"), "<< /A 2 >>");
    EXPECT_EQ(set_dict_value("<< /A 1 % c\n>>", "B", "<< >>"), "<< /A 1 % c\n /B << >> >>");
    EXPECT_EQ(set_dict_value("<<>>", "Fm#1 (x)", "3 0 R"), "<< /Fm#231#20#28x#29 3 0 R >>");
    EXPECT_THROW(set_dict_value("<< /A [1", "B", "2"), std::runtime_error);  // never closed
    // Stray tokens between entries are stepped over as the reader does: its /Resources is found.
    EXPECT_EQ(set_dict_value("<< /Parent 2 0 R 4MediaBox [0 0 9 9] /Resources << >> >>", "Resources", "7 0 R"),
              "<< /Parent 2 0 R 4MediaBox [0 0 9 9] /Resources 7 0 R >>");
    EXPECT_EQ(dict_entry("<< /A 1 2 /B 3 >>", "B"), "3");
}
