// Colour entry points on arbitrary bytes: the input is read as a /ColorSpace dictionary, as a
// function dictionary followed by its sample table, as an ICC profile and as a whole document
// whose pages' colour spaces are loaded; every resulting space then converts a few colours.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "document/cor_pdf_document.h"
#include "layout/color_conversion.h"
#include "layout/color_operators.h"
#include "layout/color_space.h"
#include "layout/content_operands.h"
#include "layout/icc_profile.h"
#include "layout/pdf_function.h"
#include "layout/pdf_value_reader.h"

namespace {

using namespace CorExtract;

void exercise(const CorColorSpaceDef& space) {
    static const float kTints[] = {-1.0f, 0.0f, 0.37f, 1.0f, 2.0f};
    for (float t : kTints) evaluate_tint_function(space, {t});
    for (size_t n = 1; n <= 5; ++n) {
        std::vector<ContentToken> operands(n);
        for (size_t i = 0; i < n; ++i) operands[i].number = 0.25 * static_cast<double>(i);
        uint32_t rgb = 0;
        set_color_from_operands(space, operands, rgb);
        std::vector<float> components(n, 0.5f);
        color_to_rgb(space.kind, components, &space, rgb);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<uint8_t> bytes(data, data + size);

    ColorSpaceMap map;
    load_color_space_resources(nullptr, text, map);
    for (const auto& [name, space] : map) {
        exercise(space);
        resolve_color_space(map, name, space);
    }
    exercise(parse_color_space_value(text, nullptr, nullptr, 0));
    parse_float_array(text);
    size_t pos = 0;
    skip_pdf_value(text, pos, text.size());

    // Function dictionary, then its samples after the first "stream".
    size_t split = text.find("stream");
    std::string dict = split == std::string::npos ? text : text.substr(0, split);
    std::vector<uint8_t> samples;
    if (split != std::string::npos) samples.assign(bytes.begin() + static_cast<std::ptrdiff_t>(split + 6), bytes.end());
    for (int outputs : {0, 1, 4}) {
        CorColorSpaceDef fn;
        fn.kind = ColorSpaceKind::Separation;
        fn.components = 1;
        parse_pdf_function(dict, samples, 1, outputs, fn);
        exercise(fn);
    }

    CorColorSpaceDef icc;
    icc.kind = ColorSpaceKind::ICCBased;
    icc.components = 3;
    read_icc_rgb_calibration(bytes, icc);
    exercise(icc);

    auto doc = CorPdfDocument::open_from_memory(bytes);
    int pages = doc->count_pages();
    for (int i = 0; i < pages && i < 8; ++i)
        for (const auto& [name, space] : doc->get_page_color_space_map(i)) exercise(space);
    return 0;
}
