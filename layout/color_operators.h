// What the colour operators of a content stream do: "cs"/"CS" select a space by name, and
// "sc"/"scn"/"SC"/"SCN" turn their number operands into a packed colour in the current space,
// falling back from tint functions, Separation/DeviceN, Indexed, Pattern and uncalibrated ICC
// spaces to a device colour.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "layout/color_space.h"
#include "layout/content_operands.h"

namespace CorExtract {

// A family name gives its space even when the map holds an entry of that name; an unknown name
// keeps `current`.
CorColorSpaceDef resolve_color_space(const ColorSpaceMap& color_spaces, const std::string& name,
                                     const CorColorSpaceDef& current);

// Converts the number operands (others, such as a pattern name, are skipped); rgb keeps its value
// when nothing converts.
void set_color_from_operands(const CorColorSpaceDef& space, Operands operands, uint32_t& rgb);

}  // namespace CorExtract
