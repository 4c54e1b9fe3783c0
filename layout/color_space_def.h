// The description of one colour space that colour operators convert their operands in: its kind,
// operand count, the space it maps into (alternate, base or underlying), an optional tint-transform
// function, the Lab white point and the matrix and tone curves of a calibrated ICC RGB profile.
// A plain value: copies are deep, and nothing points into a document.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace CorExtract {

// Unscoped so that records can keep plain int32 kinds; write ColorSpaceKind::DeviceRGB.
enum ColorSpaceKind : int32_t {
    None = 0,        // no usable space (unknown name, unparsable value, depth bound reached)
    DeviceGray = 1,  // also CalGray and one-component ICC profiles
    DeviceRGB = 2,   // also CalRGB
    DeviceCMYK = 3,  // also four-component ICC profiles
    Lab = 4,
    ICCBased = 5,
    Separation = 6,
    DeviceN = 7,
    Indexed = 8,     // the lookup table is not kept
    Pattern = 9,
};

struct CorToneCurve {
    int32_t kind = 0;  // 0 identity, 1 gamma, 2 table
    float gamma = 1.0f;
    std::vector<float> table;  // values 0..1, sampled evenly over 0..1
};

struct CorColorSpaceDef {
    int32_t kind = ColorSpaceKind::None;
    int32_t base_kind = ColorSpaceKind::None;  // alternate (Separation, DeviceN), base (Indexed), underlying (Pattern)
    int32_t base_components = 0;
    int32_t components = 0;  // operands one colour carries in this space

    // Tint-transform function (types 0 and 2 only); see pdf_function.h.
    bool has_function = false;
    int32_t function_type = -1;
    int32_t function_inputs = 0;
    int32_t function_outputs = 0;
    float exponent = 1.0f;
    std::vector<float> domain;
    std::vector<float> range;
    std::vector<float> c0;
    std::vector<float> c1;
    std::vector<int32_t> sample_size;
    int32_t bits_per_sample = 0;
    std::vector<float> encode;
    std::vector<float> decode;
    std::vector<uint8_t> samples;

    std::array<float, 3> white_point{0.9642f, 1.0f, 0.8249f};  // D50
    bool icc_calibrated = false;
    // Linear R G B to D50 XYZ, row-major: rows X, Y, Z; columns red, green, blue.
    std::array<float, 9> rgb_to_xyz{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    std::array<CorToneCurve, 3> tone_curves{};  // red, green, blue
};

}  // namespace CorExtract
