// Width tables: kept from page to page on a thread, they answer for the font they now serve.
#include "layout/glyph_width_table.h"

#include <gtest/gtest.h>

namespace CorExtract {
namespace {

TEST(GlyphWidthTable, ATableKeptFromAnEarlierPageAnswersForItsNewFont) {
    const FontWidths first(FontWidthMap{{65, 0.5f}, {300, 0.25f}});
    const FontWidths second(FontWidthMap{{65, 0.7f}, {kWidthKeyDefault, 0.9f}});
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        clear_glyph_width_tables();
        GlyphWidthTable& a = glyph_width_table_for(first);
        EXPECT_EQ(&glyph_width_table_for(first), &a);  // one table per font on a page
        float w = 0.0f;
        ASSERT_TRUE(a.find(65, w));
        EXPECT_FLOAT_EQ(w, 0.5f);
        ASSERT_TRUE(a.find(300, w));
        EXPECT_FLOAT_EQ(w, 0.25f);
        EXPECT_FALSE(a.find(66, w));
        clear_glyph_width_tables();  // the next page: a's storage may serve the other font now
        GlyphWidthTable& b = glyph_width_table_for(second);
        ASSERT_TRUE(b.find(65, w));
        EXPECT_FLOAT_EQ(w, 0.7f);
        ASSERT_TRUE(b.find(66, w));  // the default width
        EXPECT_FLOAT_EQ(w, 0.9f);
        ASSERT_TRUE(b.find(300, w));
        EXPECT_FLOAT_EQ(w, 0.9f);
    }
    clear_glyph_width_tables();
}

}  // namespace
}  // namespace CorExtract
