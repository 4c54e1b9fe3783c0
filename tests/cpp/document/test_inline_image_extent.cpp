#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "document/inline_image_extent.h"

using namespace CorExtract;

namespace {

// Pixel bytes that hold what a search for "EI" stops at: " EI ", "EI<" and "\nEI\n" followed by
// printable bytes, as in unfiltered RGB data.
std::string tricky_pixels(size_t size) {
    std::string data;
    const std::string traps[] = {" EI Q", "-8 EI<", "\nEI\nBT", "\rEI("};
    size_t t = 0;
    while (data.size() < size) {
        data += static_cast<char>(0x80 + data.size() % 100);
        data += traps[t++ % 4];
    }
    data.resize(size);
    return data;
}

constexpr size_t kNone = std::string_view::npos;

}  // namespace

TEST(InlineImageExtent, WhereTheDataEnds) {
    const std::string rgb = tricky_pixels(4 * 3 * 2);  // 4x2 RGB, 8 bits
    const std::string mask = tricky_pixels(2 * 3);     // 10 pixels of 1 bit = 2 bytes a row, 3 rows
    struct Case {
        const char* name;
        std::string content;  // starts just after "BI"
        size_t data_start;    // kNone: no "ID"
        size_t data_end;      // where "EI" stands; kNone: no "EI", the image runs to the end
        bool sized;
    };
    const std::string rgb_head = " /W 4 /H 2 /BPC 8 /CS /RGB ID ";
    const std::string mask_head = " /IM true /W 10 /H 3 ID ";
    const std::string long_head = " /Width 4 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB ID\r\n";
    const std::string indexed_head = " /W 4 /H 2 /BPC 8 /CS [/I /RGB 1 (ID EI)] ID ";
    const Case cases[] = {
        // The size fixes the end: the traps inside the pixels are data.
        {"sized rgb", rgb_head + rgb + " EI Q", rgb_head.size(), rgb_head.size() + rgb.size() + 1, true},
        {"sized rgb, EI right after the data", rgb_head + rgb + "EI", rgb_head.size(), rgb_head.size() + rgb.size(),
         true},
        {"sized mask", mask_head + mask + "\nEI BT", mask_head.size(), mask_head.size() + mask.size() + 1, true},
        {"long keys, CR LF after ID", long_head + rgb + "\nEI", long_head.size(), long_head.size() + rgb.size() + 1,
         true},
        // "ID" CR LF where the LF is the first data byte.
        {"LF is data", " /W 3 /H 1 /BPC 8 /CS /G ID\r\n\x01\x02" "EI", 29, 31, true},
        {"indexed, a string holding ID and EI", indexed_head + rgb.substr(0, 8) + " EI", indexed_head.size(),
         indexed_head.size() + 9, true},
        // Without a size the first EI between white space and before a printable byte ends it.
        {"filter: search", " /W 4 /H 2 /BPC 8 /CS /RGB /F /AHx ID 0a EIx 0b\nEI\x01 0c EI Q", 38, 55, false},
        {"missing width: search", " /H 2 /BPC 8 /CS /RGB ID a EI\x01 b\nEI \x02 EI Q", 25, 38, false},
        // Without a size nothing tells this EI from data.
        {"search stops at -8 EI<", " /H 2 /BPC 8 /CS /RGB ID ab-8 EI< EI Q", 25, 30, false},
        {"named colour space: search", " /W 1 /H 1 /BPC 8 /CS /Cs1 ID ab EI Q", 30, 33, false},
        {"width by reference: search", " /W 4 0 R /H 2 /BPC 8 /CS /RGB ID ab EI Q", 34, 37, false},
        {"odd bits: search", " /W 4 /H 2 /BPC 3 /CS /G ID ab EI Q", 28, 31, false},
        {"hostile size: search", " /W 4294967295 /H 9999999999 /BPC 16 /CS /CMYK ID ab EI Q", 50, 53, false},
        {"size beyond the content: search", " /W 100 /H 100 /BPC 8 /CS /G ID ab EI Q", 32, 35, false},
        {"no EI at the computed place: search", " /W 1 /H 1 /BPC 8 /CS /G ID abc EI Q", 28, 32, false},
        {"EI at the very end", " /F /AHx ID 0a>EI", 12, 15, false},
        {"EI then only blanks", " /F /AHx ID 0aEI \n", 12, 14, false},
        {"no EI at all", " /F /AHx ID 0aEIx", 12, kNone, false},
        {"no ID at all", " /W 1 /H 1 (ID unclosed", kNone, kNone, false},
        {"unbalanced brackets", " /D [[[[ /W ID ab EI Q", 15, 18, false},
    };
    for (const Case& c : cases) {
        const InlineImageExtent x = find_inline_image_extent(c.content, 0);
        const size_t n = c.content.size();
        EXPECT_EQ(x.dict_start, 0u) << c.name;
        if (c.data_start == kNone) {
            EXPECT_EQ(x.data_start, n) << c.name;
            EXPECT_FALSE(x.closed) << c.name;
            EXPECT_EQ(x.end, n) << c.name;
            continue;
        }
        EXPECT_EQ(x.data_start, c.data_start) << c.name;
        EXPECT_EQ(c.content.substr(x.dict_end, 2), "ID") << c.name;
        if (c.data_end == kNone) {
            EXPECT_FALSE(x.closed) << c.name;
            EXPECT_EQ(x.data_end, n) << c.name;
            EXPECT_EQ(x.end, n) << c.name;
        } else {
            EXPECT_TRUE(x.closed) << c.name;
            EXPECT_EQ(x.data_end, c.data_end) << c.name;
            EXPECT_EQ(c.content.substr(x.data_end, 2), "EI") << c.name;
            EXPECT_EQ(x.end, c.data_end + 2) << c.name;
        }
        EXPECT_EQ(x.sized, c.sized) << c.name;
    }
}

TEST(InlineImageExtent, StartsWhereTheCallerSays) {
    const std::string content = "q BI /W 1 /H 1 /BPC 8 /CS /G ID \x45 EI Q BI /F /AHx ID 00> EI";
    const size_t first = content.find("BI") + 2;
    const InlineImageExtent a = find_inline_image_extent(content, first);
    EXPECT_TRUE(a.sized);
    EXPECT_EQ(content.substr(a.end, 2), " Q");
    const InlineImageExtent b = find_inline_image_extent(content, content.find("BI", a.end) + 2);
    EXPECT_EQ(b.end, content.size());
    EXPECT_TRUE(b.closed);
    // Past the end: nothing to read.
    const InlineImageExtent c = find_inline_image_extent(content, content.size() + 5);
    EXPECT_EQ(c.end, content.size());
    EXPECT_FALSE(c.closed);
}

TEST(InlineImageExtent, LinearOnHostileDictionaries) {
    // Open brackets and strings that never close must not make the scan quadratic.
    for (const std::string unit : {"[", "<<", "(", "<", "/W 1 0 R "}) {
        std::string content;
        while (content.size() < (1u << 20)) content += unit;
        const InlineImageExtent x = find_inline_image_extent(content, 0);
        EXPECT_FALSE(x.closed) << unit;
        EXPECT_EQ(x.end, content.size()) << unit;
    }
}
