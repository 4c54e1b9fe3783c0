/*
 * Checks how a base font name is reduced, which subtype spellings count as Type 3, and how a Type
 * 3 width is scaled. The first two tests walk a table and print the input on failure, so a new
 * case needs only a new row.
 */
#include <gtest/gtest.h>

#include "fonts/font_name_rules.h"

namespace CorExtract {
namespace {

// Only one leading slash goes, so "//X" keeps its second, and the letters of a tag may be lower
// case.
TEST(NormalizeBaseFontName, DropsSlashAndSubsetTag) {
    const std::pair<const char*, const char*> cases[] = {
        {"/ABCDEF+Arial-Bold", "Arial-Bold"},
        {"ABCDEF+Arial", "Arial"},
        {"/Helvetica", "Helvetica"},
        {"+Arial", "+Arial"},                  // '+' at index 0: no tag
        {"ABCDEFGH+Arial", "ABCDEFGH+Arial"},  // '+' at index 8: too long for a tag
        {"ABCDEFG+Arial", "Arial"},            // seven letters
        {"AB+C+D", "C+D"},                     // only the first '+' counts
        {"/", ""},
        {"", ""},
        {"//X", "/X"},
        {"/abcdef+times", "times"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalize_base_font_name(in), out) << in;
}

// Outer whitespace is trimmed, but none is accepted after the slash.
TEST(IsType3FontSubtype, AcceptsTwoSpellings) {
    const std::pair<const char*, bool> cases[] = {
        {"/Type3", true}, {"Type3", true},      {"type3", true},      {" \t/Type3\r\n", true},
        {"TYPE3", false}, {"/Type3x", false},   {"/ Type3", false},   {"//Type3", false},
        {"", false},      {"/Type1", false},    {"Type 3", false},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(is_type3_font_subtype(in), out) << in;
}

// The sign of the scale is kept: 3 times -0.5 gives -1.5.
TEST(ScaleType3Width, MultipliesByMatrixScale) {
    EXPECT_FLOAT_EQ(scale_type3_width(500.0f, 0.001f), 0.5f);
    EXPECT_FLOAT_EQ(scale_type3_width(10.0f, 0.01f), 0.1f);
    EXPECT_FLOAT_EQ(scale_type3_width(3.0f, -0.5f), -1.5f);
}

}  // namespace
}  // namespace CorExtract
