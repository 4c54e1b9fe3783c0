// Readers for the parts of an ICC profile that a matrix/TRC RGB profile needs: big-endian words,
// "XYZ " tags and "curv"/"para" tone-curve tags. Every read is checked against the profile size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "layout/color_space_def.h"

namespace CorExtract {

bool read_be32(const std::vector<uint8_t>& bytes, size_t offset, uint32_t& out);
bool read_icc_xyz_tag(const std::vector<uint8_t>& profile, uint32_t offset, uint32_t size, float& x, float& y,
                      float& z);
// Resets curve to identity first, so a failed read never leaves a half-read curve.
bool read_icc_trc_tag(const std::vector<uint8_t>& profile, uint32_t offset, uint32_t size, CorToneCurve& curve);

// Fills icc_calibrated, rgb_to_xyz and tone_curves of def from an "RGB " profile whose six
// matrix/TRC tags are all readable; def is left as it was otherwise.
void read_icc_rgb_calibration(const std::vector<uint8_t>& profile, CorColorSpaceDef& def);

}  // namespace CorExtract
