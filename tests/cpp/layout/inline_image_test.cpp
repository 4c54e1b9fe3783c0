#include "layout/inline_image.h"

#include <gtest/gtest.h>

#include <string>

namespace CorExtract {
namespace {

TEST(InlineImage, AbbreviationsWrittenOutByPlace) {
    struct Case {
        const char* keys;
        const char* want;
    } cases[] = {
        {" /W 4 /H 2 /BPC 8 /CS /RGB /F /AHx\n", "<< /Width 4 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /ASCIIHexDecode >>"},
        // /I is Interpolate as a key, Indexed as a colour space; tokens written together stay so.
        {"/I true /CS [/I /G 1 <00ff>]", "<< /Interpolate true /ColorSpace [/Indexed /DeviceGray 1 <00ff>] >>"},
        {"/F [/A85 /Fl] /DP [null << /Predictor 12 /Columns 3 >>]",
         "<< /Filter [/ASCII85Decode /FlateDecode] /DecodeParms [null << /Predictor 12 /Columns 3 >>] >>"},
        // Names of other keys and colour spaces named in the resources stay as written.
        {"/IM true /D [1 0] %note\n/CS /CS0 /G /RGB", "<< /ImageMask true /Decode [1 0] /ColorSpace /CS0 /G /RGB >>"},
        {"", "<< >>"},
        // A key given twice (abbreviated and in full, or alike) keeps its first entry.
        {"/W 20 /Width 10 /H 10 /Height 40 /D [1 0] /F [/AHx] /F /Fl", "<< /Width 20 /Height 10 /Decode [1 0] /Filter [/ASCIIHexDecode] >>"},
    };
    for (const Case& c : cases) EXPECT_EQ(expanded_inline_image_dict(c.keys), c.want) << c.keys;
}

TEST(InlineImage, RecordOnlyForAClosedImageWithData) {
    const std::string content = "BI /W 1 /H 1 /CS /G /BPC 8 ID \x7f EI BI /W 1 ID EI";
    const InlineImageExtent first = find_inline_image_extent(content, 2);
    const auto image = read_inline_image(content, first);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->object_number, 0);
    EXPECT_EQ(image->color_space, "DeviceGray");
    EXPECT_EQ(image->width, 1);
    ASSERT_TRUE(image->inline_data);
    EXPECT_EQ(std::string(image->inline_data->begin(), image->inline_data->end()), "\x7f ");
    // Read for an output without pixels: the same record, with no copy of the data.
    const auto placed = read_inline_image(content, first, false);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->width, 1);
    EXPECT_EQ(placed->inline_dict, image->inline_dict);
    EXPECT_FALSE(placed->inline_data);
    EXPECT_FALSE(read_inline_image(content, find_inline_image_extent(content, content.rfind("BI") + 2)));
    EXPECT_FALSE(read_inline_image("BI /W 1 ID abc", find_inline_image_extent("BI /W 1 ID abc", 2)));
}

}  // namespace
}  // namespace CorExtract
