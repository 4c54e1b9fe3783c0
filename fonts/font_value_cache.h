// The value of one font object for each per-font cache of the document: taken from the cache, or
// built once and stored. Page getters and the form-resource builder both go through these, so a
// font's cached values never depend on which of them met it first, nor on thread timing.
// Each value is built once per document, without a lock held (see KeyedBuilds): the font's
// cache is looked up and filled under doc.font_cache_mutex alone. A value's build may ask for
// values of lower kinds only (widths for Unicode text, code bytes for ranges, vertical metrics
// for the matrix, any font map for a parsed CMap stream), never the other way round.
#pragma once

#include <cstdint>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "document/keyed_builds.h"
#include "fonts/font_map_types.h"
#include "fonts/font_widths.h"

namespace CorExtract {

class CorPdfDocument;

// Kinds of value built once per font object (or CMap stream) number.
// W2 is built with the widths; it keys only what a thread remembers of a font (font_value_memo.h).
enum class FontValueKind : uint32_t { CmapStream, Unicode, Codespace, CodeBytes, Matrix, VerticalMetrics, Width, W2 };

inline uint64_t font_build_key(FontValueKind kind, int num) {
    return static_cast<uint64_t>(kind) << 32 | static_cast<uint32_t>(num);
}


// With WaitForBuild::No a value that another thread is building is not waited for: the answer is
// then an empty value, which only build_page_font_values asks for.
std::shared_ptr<const FontUnicodeMap> font_unicode_value(CorPdfDocument& doc, int font_num,
                                                         WaitForBuild wait = WaitForBuild::Yes);
// Builds the font's /W2 entry of font_w2_cache along with the widths.
std::shared_ptr<const FontWidths> font_width_value(CorPdfDocument& doc, int font_num,
                                                   WaitForBuild wait = WaitForBuild::Yes);
// Null for fonts whose /Subtype is not Type0 (cached as such, like any other value).
std::shared_ptr<const std::vector<CorCodeSpaceRange>> font_codespace_value(CorPdfDocument& doc, int font_num,
                                                                           WaitForBuild wait = WaitForBuild::Yes);
int font_code_bytes_value(CorPdfDocument& doc, int font_num, WaitForBuild wait = WaitForBuild::Yes);
// The font's /W2 metrics built along with its widths; null when it has none.
std::shared_ptr<const FontW2Map> font_w2_value(CorPdfDocument& doc, int font_num);
std::array<float, 6> font_matrix_value(CorPdfDocument& doc, int font_num, WaitForBuild wait = WaitForBuild::Yes);
CorFontVerticalMetrics font_vertical_metrics_value(CorPdfDocument& doc, int font_num,
                                                   WaitForBuild wait = WaitForBuild::Yes);

// Builds every value of the page's fonts that no other thread is building at the time, and goes
// on past those that one is: threads that start on pages with the same fonts then build
// different fonts at once instead of all waiting for the one font the first of them builds.
// False when, at the end, another thread still builds a value of the page's fonts: reading the
// page now would wait for it.
bool build_page_font_values(CorPdfDocument& doc, int page_index);

// Resource name -> font object number of a page's /Font dictionary, in name order; empty for a
// page without fonts.
std::map<std::string, int> page_font_entries(CorPdfDocument& doc, int page_index);
// The same for a resource dictionary's text; `state_fonts` (may be null) gets its graphics
// states' fonts (state_fonts_of).
std::map<std::string, int> resource_font_entries(CorPdfDocument& doc, const std::string& resources,
                                                 StateFontMap* state_fonts = nullptr);

// The page maps of each kind for font entries as page_font_entries gives them.
PageFontUnicodeMap font_unicode_maps_of(CorPdfDocument& doc, const std::map<std::string, int>& entries);
PageFontWidthMap font_width_maps_of(CorPdfDocument& doc, const std::map<std::string, int>& entries);
PageFontW2Map font_w2_maps_of(CorPdfDocument& doc, const std::map<std::string, int>& entries);
PageFontCodeBytesMap font_code_bytes_of(CorPdfDocument& doc, const std::map<std::string, int>& entries);
PageFontCodeSpaceMap font_codespaces_of(CorPdfDocument& doc, const std::map<std::string, int>& entries);
PageFontMatrixMap font_matrices_of(CorPdfDocument& doc, const std::map<std::string, int>& entries);
PageFontVerticalMetricsMap font_vertical_metrics_of(CorPdfDocument& doc, const std::map<std::string, int>& entries);

}  // namespace CorExtract
