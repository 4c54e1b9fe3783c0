// Page rendering through PDFium: one page onto a white RGBA bitmap, optionally cut to a window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pdfium/pdfium_source.h"

namespace corvane {

struct PreviewImage {
    int width = 0;
    int height = 0;
    int stride = 0;  // always width * 4
    int channels = 4;
    std::vector<uint8_t> pixels;  // height * stride bytes, RGBA, top row first
};

// Largest bitmap a rendering may allocate, in pixels (1 GiB of BGRA); larger requests fail
// before anything is allocated.
inline constexpr int64_t kMaxPreviewPixels = int64_t{1} << 28;

// Renders page `page_index` of `source` at `scale` pixels per point. `clip` (x0, y0, x1, y1 in
// points from the top-left corner of the rendered page) selects a window, or the whole page
// when null; only the window is drawn, with the pixels it has in the whole page's render, and
// only it counts against kMaxPreviewPixels. On failure `out` is left empty and the message goes
// to *error.
bool RenderPdfPagePreview(const PdfiumSource& source, int page_index, float scale,
                          const float* clip, PreviewImage& out, std::string* error,
                          bool remove_text);

// Same, reading `bytes` when it is not empty and the file at `path` otherwise.
bool RenderPdfPagePreview(const std::string& path, const std::vector<uint8_t>& bytes,
                          int page_index, float scale, const float* clip, PreviewImage& out,
                          std::string* error, bool remove_text);

// Rendering is always built in.
bool IsPdfiumPreviewEnabled();

}  // namespace corvane
