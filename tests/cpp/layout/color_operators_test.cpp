#include "layout/color_operators.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/content_operands.h"

namespace CorExtract {
namespace {

ContentToken number(double v) {
    ContentToken t;
    t.kind = kTokenNumber;
    t.number = v;
    return t;
}

ContentToken name(const std::string& n) {
    ContentToken t;
    t.kind = kTokenName;
    t.name = n;
    return t;
}

std::vector<ContentToken> numbers(const std::vector<double>& values) {
    std::vector<ContentToken> out;
    for (double v : values) out.push_back(number(v));
    return out;
}

uint32_t set_color(const CorColorSpaceDef& space, const std::vector<ContentToken>& operands,
                   uint32_t start = 0xABCDEFu) {
    uint32_t rgb = start;
    set_color_from_operands(space, operands, rgb);
    return rgb;
}

CorColorSpaceDef space(const std::string& text) { return parse_color_space_value(text, nullptr, nullptr, 0); }

TEST(ResolveColorSpace, FamilyNamesMapEntriesAndUnknownNames) {
    ColorSpaceMap map;
    map["DeviceRGB"] = color_space_from_name("DeviceCMYK");
    map["CS0"] = space("[/Indexed /DeviceRGB 1 <>]");
    CorColorSpaceDef current = color_space_from_name("Lab");

    EXPECT_EQ(resolve_color_space(map, "DeviceRGB", current).kind, ColorSpaceKind::DeviceRGB);
    EXPECT_EQ(resolve_color_space(map, "G", current).kind, ColorSpaceKind::DeviceGray);
    CorColorSpaceDef cs0 = resolve_color_space(map, "CS0", current);
    EXPECT_EQ(cs0.kind, ColorSpaceKind::Indexed);
    EXPECT_EQ(cs0.base_kind, ColorSpaceKind::DeviceRGB);
    EXPECT_EQ(resolve_color_space(map, "Missing", current).kind, ColorSpaceKind::Lab);
    EXPECT_EQ(resolve_color_space(map, "", current).kind, ColorSpaceKind::Lab);
}

TEST(SetColorFromOperands, DeviceAndMappedSpaces) {
    struct Case {
        const char* space;
        std::vector<double> operands;
        uint32_t want;
    };
    const Case cases[] = {
        {"/DeviceGray", {0.2}, 0x333333},
        {"/DeviceRGB", {1, 0.5, 0}, 0xFF8000},
        {"/DeviceRGB", {0.2, 0.9}, 0x333333},
        {"/DeviceCMYK", {0, 0, 0, 1}, 0x231F20},
        {"/DeviceCMYK", {1, 0.5, 0}, 0xFF8000},  // three operands: RGB
        {"[/ICCBased << /N 5 >>]", {0, 0, 0, 1, 0.5}, 0x231F20},  // unknown count, five: CMYK of four
        {"[/ICCBased << /N 2 >>]", {0.4, 0.9}, 0x666666},        // two: grey of the first
        {"[/ICCBased << /N 0 >>]", {1, 0.5, 0}, 0xFF8000},       // uncalibrated three: RGB
        {"[/Indexed /DeviceGray 3 <>]", {0.2}, 0x333333},        // index taken through the base kind
        {"[/Indexed /Bogus 3 <>]", {2}, 0xFFFFFF},               // no base: grey of the clamped index
        {"[/Pattern /DeviceRGB]", {1, 0, 0}, 0xFF0000},
        {"/Pattern", {0.5, 0.5, 0.5}, 0x808080},                 // no underlying space: count decides
        {"/Lab", {100, 0, 0}, 0xFFFFFF},
        {"/Bogus", {0.6}, 0x999999},
        {"/Bogus", {0.6, 0.1}, 0x999999},
        {"/Bogus", {1, 0, 0}, 0xFF0000},
        {"/Bogus", {0, 0, 0, 0, 7}, 0xFFFFFF},
    };
    for (const Case& c : cases) EXPECT_EQ(set_color(space(c.space), numbers(c.operands)), c.want) << c.space;
}

TEST(SetColorFromOperands, NonNumbersAreSkipped) {
    CorColorSpaceDef pattern = space("[/Pattern /DeviceGray]");
    EXPECT_EQ(set_color(pattern, {number(0.2), name("P0")}), 0x333333u);
    EXPECT_EQ(set_color(space("/Pattern"), {name("P0")}), 0xABCDEFu) << "a pattern name alone changes nothing";
    EXPECT_EQ(set_color(space("/DeviceRGB"), {}), 0xABCDEFu);
    // Lab with two operands cannot convert; the count fallback gives the grey of the first.
    EXPECT_EQ(set_color(space("/Lab"), numbers({0.2, 0.3})), 0x333333u);
}

TEST(SetColorFromOperands, SeparationAndDeviceN) {
    // No tint function: one tint against CMYK is (0, 0, 0, t), against grey 1 - t.
    EXPECT_EQ(set_color(space("[/Separation /Black /DeviceCMYK]"), numbers({0.5})), 0x808080u);
    EXPECT_EQ(set_color(space("[/Separation /Black /DeviceCMYK]"), numbers({1})), 0x231F20u);
    EXPECT_EQ(set_color(space("[/Separation /Black /DeviceGray]"), numbers({0.8})), 0x333333u);
    // Against RGB with one tint: RGB fails, then the grey of the tint.
    EXPECT_EQ(set_color(space("[/Separation /S /DeviceRGB]"), numbers({0.2})), 0x333333u);

    // Tint function into the alternate space.
    CorColorSpaceDef cyan = space("[/Separation /Cyan /DeviceCMYK << /FunctionType 2 /C1 [1 0 0 0] >>]");
    ASSERT_TRUE(cyan.has_function);
    EXPECT_EQ(set_color(cyan, numbers({1})), 0x00FFFFu);
    EXPECT_EQ(set_color(cyan, numbers({0.5})), 0x80FFFFu);
    CorColorSpaceDef red = space("[/Separation /Red /DeviceRGB << /FunctionType 2 /C1 [1 0 0] >>]");
    EXPECT_EQ(set_color(red, numbers({1})), 0xFF0000u);
    CorColorSpaceDef lab = space("[/Separation /L /Lab << /FunctionType 2 /C0 [0 0 0] /C1 [100 0 0] >>]");
    EXPECT_EQ(set_color(lab, numbers({1})), 0xFFFFFFu);

    // An unusable alternate: the output count picks the device space.
    CorColorSpaceDef three = space("[/DeviceN [/A /B] /Bogus << /FunctionType 2 /C1 [0 1 0] >>]");
    ASSERT_TRUE(three.has_function);
    EXPECT_EQ(three.base_kind, ColorSpaceKind::None);
    EXPECT_EQ(set_color(three, numbers({1, 0.3})), 0x00FF00u);
    CorColorSpaceDef two = space("[/DeviceN [/A /B] /Bogus << /FunctionType 2 /C1 [0.2 1] >>]");
    EXPECT_EQ(set_color(two, numbers({0.4, 1})), 0x666666u) << "no device space for two outputs: grey of the first operand";

    // A function that evaluates to nothing falls back as if absent.
    CorColorSpaceDef unevaluable = cyan;
    unevaluable.function_type = 0;
    EXPECT_EQ(set_color(unevaluable, numbers({0.5})), 0x808080u);
    // DeviceN with several tints and no function converts them in the alternate space.
    EXPECT_EQ(set_color(space("[/DeviceN [/C /M /Y /K] /DeviceCMYK]"), numbers({0, 0, 0, 1})), 0x231F20u);
}

TEST(SetColorFromOperands, IccBasedByComponentCount) {
    CorColorSpaceDef rgb = space("[/ICCBased << /N 0 >>]");
    ASSERT_EQ(rgb.kind, ColorSpaceKind::ICCBased);
    ASSERT_EQ(rgb.components, 3);
    EXPECT_EQ(set_color(rgb, numbers({0, 0, 1})), 0x0000FFu);
    rgb.icc_calibrated = true;  // identity matrix and curves: XYZ taken for linear RGB
    uint32_t calibrated = set_color(rgb, numbers({1, 1, 1}));
    EXPECT_NE(calibrated, 0xFFFFFFu) << "identity XYZ is not white in sRGB";
    CorColorSpaceDef four;
    four.kind = ColorSpaceKind::ICCBased;
    four.components = 4;
    EXPECT_EQ(set_color(four, numbers({0, 0, 0, 1})), 0x231F20u);
    four.components = 1;
    EXPECT_EQ(set_color(four, numbers({0.2})), 0x333333u);
}

}  // namespace
}  // namespace CorExtract
