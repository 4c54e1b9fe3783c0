// Runs one content stream for text extraction: keeps the graphics and text state that places
// glyphs, shows strings, turns ActualText into characters, reports images and runs forms.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "document/cor_pdf_document.h"
#include "document/page_geometry.h"
#include "fonts/font_map_types.h"

namespace CorExtract {

class CorTextExtractor;

class CorPdfInterpreter {
public:
    // Sends what `content` shows to `extractor`. The maps are read only. ctm, the clips, the
    // colours, the colour spaces and the render mode are initial values (null: identity, no
    // clip, black, DeviceGray, mode 0). depth is 0 for a page and grows by one per form.
    // state_fonts (may be null) are the fonts the content's graphics states set.
    static void run(const std::vector<uint8_t>& content, CorTextExtractor& extractor,
                    const PageFontUnicodeMap& unicode_maps, const PageFontWidthMap& width_maps,
                    const PageFontCodeBytesMap& code_bytes, const PageFontCodeSpaceMap& codespaces,
                    const PageFontMatrixMap& font_matrices, const PageFontVerticalMetricsMap& vertical_metrics,
                    const PageFontW2Map& w2_maps, const ColorSpaceMap& color_spaces,
                    std::shared_ptr<const FormXObjectMap> forms, std::shared_ptr<const ImageXObjectMap> images,
                    const float* ctm = nullptr, int depth = 0, const Rect* page_clip = nullptr,
                    const Rect* outer_clip = nullptr, const uint32_t* fill_rgb = nullptr,
                    const uint32_t* stroke_rgb = nullptr, const CorColorSpaceDef* fill_space = nullptr,
                    const CorColorSpaceDef* stroke_space = nullptr, const int* render_mode = nullptr,
                    const StateFontMap* state_fonts = nullptr);
};

}  // namespace CorExtract
