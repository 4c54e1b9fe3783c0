/*
 * Turns a space and its operands into a colour through a chain of ever rougher attempts. Number
 * operands are collected, the kind is reduced towards one that color_to_rgb accepts, tinted spaces
 * try their function, and after that the base kind and finally the bare count of numbers decide.
 * Hence rgb is always written once at least one operand is a number.
 */
#include "layout/color_operators.h"

#include <algorithm>
#include <cmath>

#include "layout/color_conversion.h"
#include "layout/content_operands.h"
#include "layout/pdf_function.h"

namespace CorExtract {

namespace {

// Two outputs match no device space; beyond four, the extra ones are ignored by the CMYK
// conversion.
int32_t device_kind_for_outputs(size_t outputs) {
    if (outputs == 1) return ColorSpaceKind::DeviceGray;
    if (outputs == 3) return ColorSpaceKind::DeviceRGB;
    if (outputs >= 4) return ColorSpaceKind::DeviceCMYK;
    return ColorSpaceKind::None;
}

// Separation and DeviceN through the tint function into the alternate space, then the usual
// single-tint approximations when no function applies. True when rgb was written.
bool convert_tint(const CorColorSpaceDef& space, const std::vector<float>& components, uint32_t& rgb) {
    if (space.has_function) {
        std::optional<std::vector<float>> outputs = evaluate_tint_function(space, components);
        if (outputs && !outputs->empty()) {
            int32_t alternate = space.base_kind != ColorSpaceKind::None ? space.base_kind
                                                                        : device_kind_for_outputs(outputs->size());
            CorColorSpaceDef target;
            target.kind = alternate;
            // The count must be that of the alternate space, since color_to_rgb selects the
            // ICCBased conversion by it; space.components counts the tint inputs.
            target.components =
                space.base_components >= 1 ? space.base_components : static_cast<int32_t>(outputs->size());
            if (color_to_rgb(alternate, *outputs, &target, rgb)) return true;
            if (color_to_rgb(space.base_kind, *outputs, &target, rgb)) return true;
        }
    }
    if (components.size() == 1) {
        float t = components[0];
        // A tint is an amount of ink, so it becomes black here and is inverted for grey below.
        // Tint 0.8 gives 0x333333 both ways: 0.2 * 255 = 51.
        if (space.base_kind == ColorSpaceKind::DeviceCMYK)
            return color_to_rgb(ColorSpaceKind::DeviceCMYK, {0.0f, 0.0f, 0.0f, t}, &space, rgb);
        if (space.base_kind == ColorSpaceKind::DeviceGray)
            return color_to_rgb(ColorSpaceKind::DeviceGray, {1.0f - t}, &space, rgb);
    }
    return false;
}

}  // namespace

CorColorSpaceDef resolve_color_space(const ColorSpaceMap& color_spaces, const std::string& name,
                                     const CorColorSpaceDef& current) {
    CorColorSpaceDef family = color_space_from_name(name);
    if (family.kind != ColorSpaceKind::None) return family;
    auto it = color_spaces.find(name);
    if (it != color_spaces.end()) return it->second;
    return current;
}

void set_color_from_operands(const CorColorSpaceDef& space, Operands operands, uint32_t& rgb) {
    std::vector<float> components;
    components.reserve(operands.size());
    for (const ContentToken& token : operands)
        if (token.kind == kTokenNumber) components.push_back(static_cast<float>(token.number));
    if (components.empty()) return;

    int32_t k = space.kind;
    // The numbers given with a pattern colour belong to the space beneath it.
    if (k == ColorSpaceKind::Pattern && space.base_kind != ColorSpaceKind::None) k = space.base_kind;
    if (k == ColorSpaceKind::ICCBased) {
        // Counts other than 1, 3 and 4 stay ICCBased; when color_to_rgb refuses them, the count of
        // operands decides below.
        if (space.components == 3)
            k = space.icc_calibrated ? ColorSpaceKind::ICCBased : ColorSpaceKind::DeviceRGB;
        else if (space.components == 4)
            k = ColorSpaceKind::DeviceCMYK;
        else if (space.components == 1)
            k = ColorSpaceKind::DeviceGray;
    } else if (k == ColorSpaceKind::Separation || k == ColorSpaceKind::DeviceN) {
        if (convert_tint(space, components, rgb)) return;
        if (space.base_kind != ColorSpaceKind::None) k = space.base_kind;
    } else if (k == ColorSpaceKind::Indexed) {
        if (space.base_kind != ColorSpaceKind::None) k = space.base_kind;
    }

    if (color_to_rgb(k, components, &space, rgb)) return;
    if (color_to_rgb(space.base_kind, components, &space, rgb)) return;
    // No kind fitted, so the count decides: five numbers use the first four as CMYK, two use the
    // first as grey.
    if (components.size() >= 4) {
        color_to_rgb(ColorSpaceKind::DeviceCMYK, components, &space, rgb);
    } else if (components.size() == 3) {
        color_to_rgb(ColorSpaceKind::DeviceRGB, components, &space, rgb);
    } else {
        float v = components[0];
        // A NaN fails the comparison and becomes 0, which keeps it out of lroundf.
        v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
        rgb = static_cast<uint32_t>(std::lroundf(255.0f * v)) * 0x010101u;
    }
}

}  // namespace CorExtract
