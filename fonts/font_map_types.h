// Value types of the per-font maps and of the page-level maps that hand them out.
// The maps behind shared pointers are immutable once published.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace CorExtract {

// Character code (or CID) -> Unicode code points; an entry may be empty.
using FontUnicodeMap = std::unordered_map<int, std::vector<int>>;

// Code (simple fonts) or CID (Type0) -> advance width in em. Reserved keys:
// -1 default width, -2 italic marker (value 1), -3 bold marker (> 0 means bold).
using FontWidthMap = std::unordered_map<int, float>;
constexpr int kWidthKeyDefault = -1;
constexpr int kWidthKeyItalic = -2;
constexpr int kWidthKeyBold = -3;

// A glyph as its program draws it, in em: how far it reaches along the baseline from its origin
// (its advance) and, when its outline is known, its top and bottom.
struct DrawnGlyph {
    float advance = 0.0f;
    bool outline = false;
    float top = 0.0f;
    float bottom = 0.0f;
    // With an outline: how far it reaches left and right of the origin along the baseline.
    float left = 0.0f;
    float right = 0.0f;
};

struct CorCodeSpaceRange {
    int nbytes = 0;  // code length in bytes, 1 to 4
    uint32_t low = 0;
    uint32_t high = 0;
    bool operator==(const CorCodeSpaceRange&) const = default;
};

struct CorW2Metrics {
    float w1y = 0.0f;
    float vx = 0.0f;
    float vy = 0.0f;
    bool operator==(const CorW2Metrics&) const = default;
};

using FontW2Map = std::unordered_map<int, CorW2Metrics>;

struct CorFontVerticalMetrics {
    float ascent = 0.8f;
    float descent = -0.2f;
    std::string base_font;
    int flags = 0;
    float weight = 400.0f;
    bool bold = false;
    bool italic = false;
    bool serif = false;
    bool monospace = false;
    int wmode = 0;
    bool operator==(const CorFontVerticalMetrics&) const = default;
};

using PageFontUnicodeMap = std::unordered_map<std::string, std::shared_ptr<const FontUnicodeMap>>;
class FontWidths;  // fonts/font_widths.h
using PageFontWidthMap = std::unordered_map<std::string, std::shared_ptr<const FontWidths>>;
using PageFontCodeBytesMap = std::unordered_map<std::string, int>;
using PageFontCodeSpaceMap =
    std::unordered_map<std::string, std::shared_ptr<const std::vector<CorCodeSpaceRange>>>;
using PageFontMatrixMap = std::unordered_map<std::string, std::array<float, 6>>;
using PageFontVerticalMetricsMap = std::unordered_map<std::string, CorFontVerticalMetrics>;
using PageFontW2Map = std::unordered_map<std::string, std::shared_ptr<const FontW2Map>>;

// A font set through the graphics state (/Font [font size] in an ExtGState): the key its maps are
// stored under beside the resource fonts, and its size.
struct StateFont {
    std::string key;
    float size = 0.0f;
};
using StateFontMap = std::unordered_map<std::string, StateFont>;  // by ExtGState resource name

}  // namespace CorExtract
