// Vector drawings of a page as PDFium sees them: one fill item and/or one stroke item per path
// object, with y measured downwards from the top of the page.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "pdfium/fpdf_api.h"
#include "pdfium/pdfium_source.h"

namespace Corvane {

struct CvPathElement {
    int cmd = 0;  // 0 move-to, 1 line-to, 3 cubic Bezier, 4 close
    float pts[6] = {0, 0, 0, 0, 0, 0};
};

struct CvDrawingColor {
    std::vector<float> components;  // r, g, b in 0..1; empty when the item has no such colour
    float alpha = 1.0f;
};

struct CvDrawingItem {
    std::string type;  // "fill" or "stroke"
    std::vector<CvPathElement> path;
    float ctm[6] = {1, 0, 0, 1, 0, 0};
    CvDrawingColor fill;
    CvDrawingColor stroke;
    float line_width = 1.0f;
    int start_cap = 0;
    int dash_cap = 0;
    int end_cap = 0;
    int line_join = 0;
    float miter_limit = 10.0f;
    float dash_phase = 0.0f;
    std::vector<float> dashes;
    float bbox[4] = {0, 0, 0, 0};
};

CvDrawingColor make_drawing_color(unsigned r, unsigned g, unsigned b, unsigned a);

// Maps PDF user space to the space the items are reported in (a b c d e f).
using DrawingSpace = std::array<float, 6>;

// The drawing items of a loaded page, in page-object order. Path points (after the path object's
// own matrix, which the item keeps as ctm) and bounds are mapped by `space` when given (the page
// matrix of the text outputs, so both agree on rotated and cropped pages), else only flipped with
// the page height as PDFium reports it.
std::vector<CvDrawingItem> GetDrawingsFromPdfium(FPDF_PAGE page, const DrawingSpace* space = nullptr);

// Opens `source`, lists the drawings of page `page_index` and closes it again; any failure
// (library start, opening, page index, page load) gives an empty list.
std::vector<CvDrawingItem> GetPageDrawings(const corvane::PdfiumSource& source, int page_index,
                                           const DrawingSpace* space = nullptr);

}  // namespace Corvane
