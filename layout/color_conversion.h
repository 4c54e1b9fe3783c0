// Colour components of a colour-space kind to a packed 0xRRGGBB: device gray, RGB and CMYK,
// CIE L*a*b* and calibrated ICC RGB (both through D50 XYZ into sRGB). No state, no allocation.
#pragma once

#include <cstdint>
#include <vector>

#include "layout/color_space_def.h"

namespace CorExtract {

uint32_t gray_to_rgb(float g);
uint32_t cmyk_to_rgb(float c, float m, float y, float k);
float eval_tone_curve(const CorToneCurve& curve, float x);

// True with out set when `kind` converts with the components given; out untouched otherwise.
// def (may be null) supplies the white point (Lab) and the calibration and count (ICCBased).
bool color_to_rgb(int kind, const std::vector<float>& components, const CorColorSpaceDef* def, uint32_t& out);

}  // namespace CorExtract
