#include "pdfium/page_preview.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "pdfium/pdfium_handles.h"
#include "pdfium/pdfium_library.h"

namespace corvane {
namespace {

bool fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

// Pixels for `points` at `scale`, rounded half away from zero, at least 1; 0 when the result
// cannot be an int.
int scaled_extent(float scale, float points) {
    const float product = scale * points;
    double rounded = std::round(static_cast<double>(product));
    if (!(rounded >= 1.0)) rounded = 1.0;
    if (!(rounded <= static_cast<double>(INT_MAX))) return 0;
    return static_cast<int>(rounded);
}

}  // namespace

bool IsPdfiumPreviewEnabled() { return true; }

bool RenderPdfPagePreview(const std::string& path, const std::vector<uint8_t>& bytes,
                          int page_index, float scale, const float* clip, PreviewImage& out,
                          std::string* error, bool remove_text) {
    PdfiumSource source{!bytes.empty(), &path, &bytes};
    return RenderPdfPagePreview(source, page_index, scale, clip, out, error, remove_text);
}

bool RenderPdfPagePreview(const PdfiumSource& source, int page_index, float scale,
                          const float* clip, PreviewImage& out, std::string* error,
                          bool remove_text) {
    out = PreviewImage{};

    // NaN and infinity would reach the pixel arithmetic as undefined conversions.
    if (!(scale > 0.0f) || !std::isfinite(scale)) return fail(error, "scale must be > 0");
    if (clip) {
        for (int i = 0; i < 4; ++i) {
            if (!std::isfinite(clip[i])) return fail(error, "clip values must be finite");
        }
    }
    if (!init_pdfium_for_preview()) return fail(error, "FPDF_InitLibrary failed");

    ScopedPdfiumDocument doc(open_pdfium_document(source));
    if (!doc) {
        return fail(error, "FPDF_LoadDocument failed, error=" + std::to_string(FPDF_GetLastError()));
    }
    if (page_index < 0 || page_index >= FPDF_GetPageCount(doc.get())) {
        return fail(error, "page_index out of range");
    }
    ScopedPdfiumPage page(FPDF_LoadPage(doc.get(), page_index));
    if (!page) {
        return fail(error, "FPDF_LoadPage failed, error=" + std::to_string(FPDF_GetLastError()));
    }

    if (remove_text) {
        for (int i = FPDFPage_CountObjects(page.get()) - 1; i >= 0; --i) {
            FPDF_PAGEOBJECT object = FPDFPage_GetObject(page.get(), i);
            if (object && FPDFPageObj_GetType(object) == kFpdfPageObjText &&
                FPDFPage_RemoveObject(page.get(), object)) {
                FPDFPageObj_Destroy(object);
            }
        }
        FPDFPage_GenerateContent(page.get());
    }

    const float page_w = FPDF_GetPageWidthF(page.get());
    const float page_h = FPDF_GetPageHeightF(page.get());
    // The whole page's extent in pixels; only the window asked for is drawn and allocated, so a
    // small clip at a large scale costs what the clip costs.
    const int bw = scaled_extent(scale, page_w);
    const int bh = scaled_extent(scale, page_h);
    if (bw <= 0 || bh <= 0) return fail(error, "FPDFBitmap_CreateEx failed");
    // A clip with no point on the page shows nothing of it: no pixel of the page would be the
    // truthful answer, and an empty or borrowed edge pixel would look like one.
    if (clip && (std::max(clip[0], clip[2]) < 0.0f || std::min(clip[0], clip[2]) > page_w ||
                 std::max(clip[1], clip[3]) < 0.0f || std::min(clip[1], clip[3]) > page_h)) {
        return fail(error, "clip lies outside the page");
    }

    int px0 = 0, py0 = 0, px1 = bw, py1 = bh;
    if (clip) {
        const float x0 = std::clamp(clip[0], 0.0f, std::max(page_w, 0.0f));
        const float y0 = std::clamp(clip[1], 0.0f, std::max(page_h, 0.0f));
        const float x1 = std::clamp(clip[2], 0.0f, std::max(page_w, 0.0f));
        const float y1 = std::clamp(clip[3], 0.0f, std::max(page_h, 0.0f));
        // Clamping in float first keeps the conversion to int in range; the float limit may
        // round above a wide bitmap's width, so the int result is clamped again.
        auto to_pixel = [](float v, int limit) {
            return std::min(static_cast<int>(std::clamp(v, 0.0f, static_cast<float>(limit))), limit);
        };
        px0 = to_pixel(std::floor(std::min(x0, x1) * scale), bw);
        py0 = to_pixel(std::floor(std::min(y0, y1) * scale), bh);
        px1 = to_pixel(std::ceil(std::max(x0, x1) * scale), bw);
        py1 = to_pixel(std::ceil(std::max(y0, y1) * scale), bh);
        // A clip on the page's right or bottom edge still gets the edge's pixel.
        if (px1 <= px0) px0 = std::min(px0, bw - 1), px1 = px0 + 1;
        if (py1 <= py0) py0 = std::min(py0, bh - 1), py1 = py0 + 1;
    }

    const int width = px1 - px0;
    const int height = py1 - py0;
    // The size comes from the file and the caller; refuse it before PDFium allocates anything.
    if (int64_t{width} * int64_t{height} > kMaxPreviewPixels) return fail(error, "FPDFBitmap_CreateEx failed");
    out.width = width;
    out.height = height;
    out.stride = width * 4;
    out.channels = 4;
    out.pixels.assign(static_cast<size_t>(height) * static_cast<size_t>(out.stride), 0);
    if (width <= 0 || height <= 0) return true;

    // The page is placed so that the window's corner lands on the bitmap's: PDFium draws only
    // what falls inside the bitmap. A glyph that starts left of a bitmap's edge is drawn a pixel
    // off, so the bitmap reaches an inch (or the whole page) further left than the window and
    // that margin is left out below: the window then holds the pixels of the whole page's render.
    int64_t margin = std::min<int64_t>(px0, static_cast<int64_t>(std::ceil(72.0 * scale)));
    margin = std::min<int64_t>(margin, kMaxPreviewPixels / height - width);
    const int left = static_cast<int>(std::max<int64_t>(margin, 0));
    ScopedPdfiumBitmap bitmap(FPDFBitmap_CreateEx(left + width, height, kFpdfBitmapBgra, nullptr, 0));
    if (!bitmap) {
        out = PreviewImage{};
        return fail(error, "FPDFBitmap_CreateEx failed");
    }
    FPDFBitmap_FillRect(bitmap.get(), 0, 0, left + width, height, 0xFFFFFFFFul);
    FPDF_RenderPageBitmap(bitmap.get(), page.get(), left - px0, -py0, bw, bh, 0,
                          kFpdfRenderAnnotations | kFpdfRenderNoCatch);

    const int format = FPDFBitmap_GetFormat(bitmap.get());
    const int stride = FPDFBitmap_GetStride(bitmap.get());
    const auto* buffer = static_cast<const uint8_t*>(FPDFBitmap_GetBuffer(bitmap.get()));
    if (!buffer || stride < (left + width) * 4) {
        out = PreviewImage{};
        return fail(error, "FPDFBitmap_GetBuffer failed");
    }

    const bool has_alpha = format == kFpdfBitmapBgra || format == kFpdfBitmapBgraPremul;
    for (int r = 0; r < height; ++r) {
        const uint8_t* src = buffer + static_cast<size_t>(r) * static_cast<size_t>(stride) + static_cast<size_t>(left) * 4;
        uint8_t* dst = out.pixels.data() + static_cast<size_t>(r) * static_cast<size_t>(out.stride);
        for (int c = 0; c < width; ++c, src += 4, dst += 4) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            dst[3] = has_alpha ? src[3] : 255;
        }
    }
    return true;
}

}  // namespace corvane
