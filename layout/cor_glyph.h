// One shown code point as text showing and marked content hand it to the extractor.
#pragma once

#include <array>
#include <cstdint>

namespace CorExtract {

struct CorGlyph {
    int32_t cp = 0;
    // What character and word spacing add to the pen's step beyond the glyph, in em: no part of
    // the glyph's box, but text set with it stays one word.
    float spacing = 0.0f;
    float advance = 0.0f;  // em; the glyph ends at the origin + advance * (a, b)
    // (a, b) is one em along the baseline, (c, d) one em upwards and (e, f) the pen position.
    std::array<float, 6> matrix{};
    uint32_t font = 0;  // from CorTextExtractor::intern_font of the extractor it is handed to
    float font_size = 0.0f;  // used only when the matrix is degenerate
    uint32_t color = 0;
    bool bold = false;
    bool italic = false;
    bool serif = false;
    bool mono = false;
    int32_t wmode = 0;
    float ascender = 0.0f;
    float descender = 0.0f;
    int32_t bidi = 0;     // 1 for a right-to-left character
    bool primary = true;  // false for the second and later code points of one glyph
};

}  // namespace CorExtract
