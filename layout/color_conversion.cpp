/*
 * Turns colour components into packed 0xRRGGBB. color_to_rgb picks the route by space kind: device
 * values are packed after at most an ink subtraction, while Lab and calibrated ICC values first
 * become XYZ and share one matrix and transfer curve. The results of that matrix may leave 0..1
 * and are cut only at the end, in srgb_encode and channel.
 */
#include "layout/color_conversion.h"

#include <algorithm>
#include <cmath>

namespace CorExtract {

namespace {

// Clamped to 0..1, scaled to 0..255, halves away from zero. NaN (a tint function of a hostile
// file can produce one) counts as 0 rather than reaching lroundf.
uint32_t channel(float v) {
    if (!(v > 0.0f)) return 0;
    if (v > 1.0f) v = 1.0f;
    return static_cast<uint32_t>(std::lroundf(v * 255.0f));
}

// NaN goes to 0: std::clamp would pass it through to lroundf or to a table index.
float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

uint32_t pack(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }

uint32_t rgb_of(float r, float g, float b) { return pack(channel(r), channel(g), channel(b)); }

// Negative and NaN results of the matrix, which colours outside sRGB can give, become 0 before
// pow; values above 1 pass through and are cut by channel.
float srgb_encode(float v) {
    if (!(v > 0.0f)) return 0.0f;
    if (v < 0.0031308f) return 12.92f * v;
    return 1.055f * static_cast<float>(std::pow(static_cast<double>(v), 0.4166666666666667)) - 0.055f;
}

// D50 XYZ to sRGB (Bradford-adapted matrix), then the sRGB transfer curve.
uint32_t xyz_d50_to_rgb(float x, float y, float z) {
    float r = 3.133856f * x - 1.6168667f * y - 0.4906146f * z;
    float g = -0.9787684f * x + 1.9161415f * y + 0.033454f * z;
    float b = 0.0719453f * x - 0.2289914f * y + 1.4052427f * z;
    return rgb_of(srgb_encode(r), srgb_encode(g), srgb_encode(b));
}

// Cubing undoes the Lab cube root, and dark values take the linear segment instead. L = 0 gives f
// = 16/116, whose cube 0.0026 is below the limit, so the linear part returns 0 rather than 0.0026.
float lab_inverse(float f) {
    float f3 = f * f * f;
    return f3 > 0.008856452f ? f3 : (116.0f * f - 16.0f) / 903.2963f;
}

uint32_t lab_to_rgb(const std::vector<float>& c, const CorColorSpaceDef* def) {
    float xw = 0.9642f, yw = 1.0f, zw = 0.8249f;
    if (def && def->white_point[0] > 0.0f && def->white_point[1] > 0.0f && def->white_point[2] > 0.0f) {
        xw = def->white_point[0];
        yw = def->white_point[1];
        zw = def->white_point[2];
    }
    float l = std::clamp(c[0], 0.0f, 100.0f);
    float a = std::clamp(c[1], -128.0f, 127.0f);
    float b = std::clamp(c[2], -128.0f, 127.0f);
    float fy = (l + 16.0f) / 116.0f;
    float fx = fy + a / 500.0f;
    float fz = fy - b / 200.0f;
    return xyz_d50_to_rgb(xw * lab_inverse(fx), yw * lab_inverse(fy), zw * lab_inverse(fz));
}

uint32_t icc_rgb_to_rgb(const std::vector<float>& c, const CorColorSpaceDef& def) {
    float r = eval_tone_curve(def.tone_curves[0], c[0]);
    float g = eval_tone_curve(def.tone_curves[1], c[1]);
    float b = eval_tone_curve(def.tone_curves[2], c[2]);
    const auto& m = def.rgb_to_xyz;
    // The matrix is stored by rows: the first three entries make X, the next Y, the last Z, from
    // linearised r, g and b.
    return xyz_d50_to_rgb(m[0] * r + m[1] * g + m[2] * b, m[3] * r + m[4] * g + m[5] * b,
                          m[6] * r + m[7] * g + m[8] * b);
}

}  // namespace

// The product repeats one byte in three channels: 0.5 rounds to 128 and gives 0x808080.
uint32_t gray_to_rgb(float g) { return channel(g) * 0x010101u; }

uint32_t cmyk_to_rgb(float c, float m, float y, float k) {
    c = clamp01(c);
    m = clamp01(m);
    y = clamp01(y);
    k = clamp01(k);
    // Rich black drawn as plain K prints as this warm black, not as pure 0x000000.
    if (c <= 1e-6f && m <= 1e-6f && y <= 1e-6f && k >= 0.999f) return 0x231F20u;
    // Black adds to each ink and the sum is capped at 1: 0.6 ink with 0.6 black gives 0, where an
    // uncapped -0.2 would go negative into an unsigned cast.
    auto ch = [k](float v) { return static_cast<uint32_t>(std::lroundf((1.0f - std::min(1.0f, v + k)) * 255.0f)); };
    return pack(ch(c), ch(m), ch(y));
}

float eval_tone_curve(const CorToneCurve& curve, float x) {
    x = clamp01(x);
    if (curve.kind == 1) {
        float g = curve.gamma > 0.0f ? curve.gamma : 1.0f;
        return clamp01(static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(g))));
    }
    if (curve.kind == 2 && !curve.table.empty()) {
        const size_t n = curve.table.size();
        if (n == 1) return clamp01(curve.table[0]);
        float p = static_cast<float>(n - 1) * x;
        // Three entries and x = 0.75 give p = 1.5, halfway between entries 1 and 2. At x = 1 both
        // indexes are the last entry, so nothing past the table is read.
        size_t i = std::min(static_cast<size_t>(std::floor(p)), n - 1);
        size_t j = std::min(i + 1, n - 1);
        return clamp01(curve.table[i] + (p - static_cast<float>(i)) * (curve.table[j] - curve.table[i]));
    }
    return x;
}

bool color_to_rgb(int kind, const std::vector<float>& components, const CorColorSpaceDef* def, uint32_t& out) {
    const size_t n = components.size();
    const std::vector<float>& c = components;
    switch (kind) {
        case ColorSpaceKind::DeviceGray:
            if (n < 1) return false;
            out = gray_to_rgb(c[0]);
            return true;
        case ColorSpaceKind::DeviceRGB:
            if (n >= 3) {
                out = rgb_of(c[0], c[1], c[2]);
                return true;
            }
            if (n < 1) return false;
            out = gray_to_rgb(c[0]);
            return true;
        case ColorSpaceKind::DeviceCMYK:
            if (n >= 4) {
                out = cmyk_to_rgb(c[0], c[1], c[2], c[3]);
            } else if (n == 3) {
                // Three values in a CMYK space are read as red, green and blue; one or two give a
                // grey from the first.
                out = rgb_of(c[0], c[1], c[2]);
            } else if (n >= 1) {
                out = gray_to_rgb(c[0]);
            } else {
                return false;
            }
            return true;
        case ColorSpaceKind::Lab:
            if (n < 3) return false;
            out = lab_to_rgb(c, def);
            return true;
        case ColorSpaceKind::ICCBased:
            if (!def) return false;
            // Calibration wins over the component count; without it the count must be 1, 3 or 4,
            // and a count of 2 is refused.
            if (def->icc_calibrated && n >= 3) {
                out = icc_rgb_to_rgb(c, *def);
                return true;
            }
            if (def->components == 1 && n >= 1) {
                out = gray_to_rgb(c[0]);
                return true;
            }
            if (def->components == 3 && n >= 3) {
                out = rgb_of(c[0], c[1], c[2]);
                return true;
            }
            if (def->components == 4 && n >= 4) {
                out = cmyk_to_rgb(c[0], c[1], c[2], c[3]);
                return true;
            }
            return false;
        // Separation, DeviceN, Indexed and Pattern have no direct conversion, so callers must pass
        // their base kind.
        default:
            return false;
    }
}

}  // namespace CorExtract
