/*
 * Pins down how colour operands become one packed 0xRRGGBB value. The first tests cover the grey,
 * CMYK and tone curve functions on their own, including out-of-range and NaN input. The later ones
 * go through color_to_rgb, which picks a rule from the colour space kind, the operand count and an
 * optional definition. It returns false when no rule fits, and the output must then keep its
 * earlier value.
 */
#include "layout/color_conversion.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace CorExtract {
namespace {

// NaN compares false with every number, so a clamp built from comparisons can let it through. The
// tests expect it to count as 0.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Drops the success flag. The odd starting value makes a conversion that leaves the output alone
// differ from the expected colour, where a start of 0 would pass for black.
uint32_t convert(int kind, const std::vector<float>& c, const CorColorSpaceDef* def = nullptr) {
    uint32_t out = 0xDEADBEu;
    color_to_rgb(kind, c, def, out);
    return out;
}

TEST(GrayToRgb, ChannelRule) {
    EXPECT_EQ(gray_to_rgb(0.5f), 0x808080u);  // 127.5 rounds up
    EXPECT_EQ(gray_to_rgb(0.0f), 0x000000u);
    EXPECT_EQ(gray_to_rgb(1.0f), 0xFFFFFFu);
    EXPECT_EQ(gray_to_rgb(-0.3f), 0x000000u);
    EXPECT_EQ(gray_to_rgb(7.0f), 0xFFFFFFu);
    EXPECT_EQ(gray_to_rgb(kNaN), 0x000000u);
}

TEST(CmykToRgb, SubtractiveWithRichBlack) {
    struct Case {
        float c, m, y, k;
        uint32_t want;
    };
    // Ink is additive: c 0.5 with k 0.6 passes 1, so red is 0, while green and blue are 0.4 * 255
    // = 102 = 0x66. Black alone gives 0x231F20, with a narrow tolerance: k 0.999 with c 1e-6 still
    // counts, but k 0.998 gives 0.002 * 255 = 0.51, rounded to 1, and c 2e-6 with k 1 gives plain
    // 0. Clamping comes first, so (-1, -1, -1, 3) is also black alone.
    const Case cases[] = {
        {0, 0, 0, 1, 0x231F20},       {0, 0, 0, 0.998f, 0x010101}, {0.5f, 0, 0, 0.6f, 0x006666},
        {1e-6f, 0, 0, 0.999f, 0x231F20}, {2e-6f, 0, 0, 1, 0x000000}, {0, 0, 0, 0, 0xFFFFFF},
        {1, 0, 0, 0, 0x00FFFF},       {-1, -1, -1, 3, 0x231F20},   {kNaN, kNaN, kNaN, kNaN, 0xFFFFFF},
    };
    for (const Case& c : cases) EXPECT_EQ(cmyk_to_rgb(c.c, c.m, c.y, c.k), c.want) << c.c << " " << c.k;
}

TEST(EvalToneCurve, Kinds) {
    CorToneCurve identity;
    EXPECT_FLOAT_EQ(eval_tone_curve(identity, 0.3f), 0.3f);
    EXPECT_FLOAT_EQ(eval_tone_curve(identity, 1.7f), 1.0f);
    CorToneCurve gamma{1, 2.0f, {}};
    EXPECT_FLOAT_EQ(eval_tone_curve(gamma, 0.5f), 0.25f);
    gamma.gamma = -1.0f;  // not above 0: gamma 1
    EXPECT_FLOAT_EQ(eval_tone_curve(gamma, 0.5f), 0.5f);
    // With three entries, 0.75 lands at position 0.75 * 2 = 1.5, halfway between 0.5 and 1.0,
    // which gives 0.75.
    CorToneCurve table{2, 1.0f, {0.0f, 0.5f, 1.0f}};
    EXPECT_FLOAT_EQ(eval_tone_curve(table, 0.75f), 0.75f);
    EXPECT_FLOAT_EQ(eval_tone_curve(table, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(eval_tone_curve(table, kNaN), 0.0f);
    // A single entry is a constant: any input gives 1.5, clamped to 1.
    CorToneCurve single{2, 1.0f, {1.5f}};
    EXPECT_FLOAT_EQ(eval_tone_curve(single, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(eval_tone_curve(single, 0.9f), 1.0f);
    CorToneCurve empty_table{2, 1.0f, {}};
    EXPECT_FLOAT_EQ(eval_tone_curve(empty_table, 0.4f), 0.4f);
}

TEST(ColorToRgb, DeviceKindsAndShortOperandLists) {
    struct Case {
        int kind;
        std::vector<float> c;
        bool ok;
        uint32_t want;
    };
    // Two operands for RGB or CMYK fall back to the grey of the first: 0.2 * 255 = 51 = 0x33. Lab
    // has no such fallback and fails.
    const Case cases[] = {
        {ColorSpaceKind::DeviceGray, {0.2f}, true, 0x333333},
        {ColorSpaceKind::DeviceGray, {}, false, 0},
        {ColorSpaceKind::DeviceRGB, {1, 0.5f, 0}, true, 0xFF8000},
        {ColorSpaceKind::DeviceRGB, {0.2f, 0.9f}, true, 0x333333},
        {ColorSpaceKind::DeviceRGB, {}, false, 0},
        {ColorSpaceKind::DeviceCMYK, {0, 0, 0, 1}, true, 0x231F20},
        {ColorSpaceKind::DeviceCMYK, {1, 0.5f, 0}, true, 0xFF8000},  // three: as RGB
        {ColorSpaceKind::DeviceCMYK, {0.2f, 0.4f}, true, 0x333333},
        {ColorSpaceKind::DeviceCMYK, {}, false, 0},
        {ColorSpaceKind::Lab, {50, 0}, false, 0},
        {ColorSpaceKind::ICCBased, {0.5f, 0.5f, 0.5f}, false, 0},  // no definition
        {ColorSpaceKind::None, {0.5f}, false, 0},
        {ColorSpaceKind::Separation, {0.5f}, false, 0},
        {ColorSpaceKind::DeviceN, {0.5f, 0.5f}, false, 0},
        {ColorSpaceKind::Indexed, {3}, false, 0},
        {ColorSpaceKind::Pattern, {0.5f}, false, 0},
        {42, {0.5f}, false, 0},
    };
    for (const Case& c : cases) {
        uint32_t out = 0xABCDEFu;
        EXPECT_EQ(color_to_rgb(c.kind, c.c, nullptr, out), c.ok) << c.kind;
        EXPECT_EQ(out, c.ok ? c.want : 0xABCDEFu) << c.kind;
    }
}

TEST(ColorToRgb, Lab) {
    EXPECT_EQ(convert(ColorSpaceKind::Lab, {100, 0, 0}), 0xFFFFFFu);
    EXPECT_EQ(convert(ColorSpaceKind::Lab, {50, 0, 0}), 0x777777u);  // 119 in every channel
    EXPECT_EQ(convert(ColorSpaceKind::Lab, {0, 0, 0}), 0x000000u);
    // Out-of-range values clamp to 0..100 for L* and -128..127 for a* and b*.
    EXPECT_EQ(convert(ColorSpaceKind::Lab, {200, -500, 500}), convert(ColorSpaceKind::Lab, {100, -128, 127}));
    // Strong a* is red, strong -a* is green.
    uint32_t red = convert(ColorSpaceKind::Lab, {54, 80, 67});
    EXPECT_GT(red >> 16, 0xE0u);
    EXPECT_LT((red >> 8) & 0xFF, 0x40u);

    CorColorSpaceDef def;
    def.kind = ColorSpaceKind::Lab;
    def.white_point = {0.9505f, 1.0f, 1.089f};  // D65 white: bluish once read as D50
    uint32_t white65 = convert(ColorSpaceKind::Lab, {100, 0, 0}, &def);
    EXPECT_GT(white65 & 0xFF, (white65 >> 16) & 0xFF);
    def.white_point = {0.0f, 1.0f, 1.0f};  // unusable: D50
    EXPECT_EQ(convert(ColorSpaceKind::Lab, {100, 0, 0}, &def), 0xFFFFFFu);
    EXPECT_EQ(convert(ColorSpaceKind::Lab, {kNaN, kNaN, kNaN}), 0x000000u);
}

TEST(ColorToRgb, IccBased) {
    CorColorSpaceDef def;
    def.kind = ColorSpaceKind::ICCBased;
    def.components = 2;
    uint32_t out = 0x123456u;
    EXPECT_FALSE(color_to_rgb(ColorSpaceKind::ICCBased, {0.5f, 0.5f}, &def, out));
    EXPECT_EQ(out, 0x123456u);
    def.components = 1;
    EXPECT_EQ(convert(ColorSpaceKind::ICCBased, {0.2f}, &def), 0x333333u);
    def.components = 3;
    EXPECT_EQ(convert(ColorSpaceKind::ICCBased, {1, 0.5f, 0}, &def), 0xFF8000u);
    // Unlike DeviceRGB, a three-component profile refuses two operands instead of using the first
    // as grey.
    EXPECT_FALSE(color_to_rgb(ColorSpaceKind::ICCBased, {1, 0.5f}, &def, out));
    def.components = 4;
    EXPECT_EQ(convert(ColorSpaceKind::ICCBased, {0, 0, 0, 1}, &def), 0x231F20u);

    // sRGB primaries adapted to D50, linear curves: white stays white, red stays red.
    def.components = 3;
    def.icc_calibrated = true;
    // Stored by rows X, Y, Z. Each row sums to the D50 white, about (0.9643, 1, 0.8251), so (1, 1,
    // 1) comes out white; a transposed matrix would tint it.
    def.rgb_to_xyz = {0.4361f, 0.3851f, 0.1431f, 0.2225f, 0.7169f, 0.0606f, 0.0139f, 0.0971f, 0.7141f};
    uint32_t white = convert(ColorSpaceKind::ICCBased, {1, 1, 1}, &def);
    EXPECT_GE(white >> 16, 0xFDu);
    EXPECT_GE((white >> 8) & 0xFF, 0xFDu);
    EXPECT_GE(white & 0xFF, 0xFDu);
    uint32_t red = convert(ColorSpaceKind::ICCBased, {1, 0, 0}, &def);
    EXPECT_GE(red >> 16, 0xFDu);
    EXPECT_LE((red >> 8) & 0xFF, 0x02u);
    EXPECT_LE(red & 0xFF, 0x02u);
    EXPECT_EQ(convert(ColorSpaceKind::ICCBased, {0, 0, 0}, &def), 0x000000u);
    // Linear 0.5 is sRGB 188; gamma-2 curves make it linear 0.25, sRGB 137.
    uint32_t linear_mid = convert(ColorSpaceKind::ICCBased, {0.5f, 0.5f, 0.5f}, &def);
    EXPECT_NEAR(static_cast<int>(linear_mid >> 16), 188, 1);
    def.tone_curves.fill(CorToneCurve{1, 2.0f, {}});
    uint32_t mid = convert(ColorSpaceKind::ICCBased, {0.5f, 0.5f, 0.5f}, &def);
    EXPECT_NEAR(static_cast<int>(mid >> 16), 137, 1);
}

}  // namespace
}  // namespace CorExtract
