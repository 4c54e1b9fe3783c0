/*
 * Walks the objects of a page and turns each path object into plain items that hold no PDFium
 * handles. Geometry passes through one affine matrix: bounds are mapped by the reporting space
 * alone, while segment points go through the object's own matrix first. The path, matrix and box
 * are worked out once per object and then copied into a fill item, a stroke item, both or neither,
 * depending on draw mode and alpha. GetPageDrawings wraps this walk with starting the library and
 * opening and closing the document.
 */
#include "pdfium/pdfium_drawings.h"

#include <algorithm>

#include "pdfium/pdfium_handles.h"
#include "pdfium/pdfium_library.h"

namespace Corvane {
namespace {

// Cap and join styles other than round (1) and square/bevel (2) are reported as 0.
int known_style(int value) { return value == 1 || value == 2 ? value : 0; }

struct Point {
    float x, y;
};

// Points are row vectors: x' = a*x + c*y + e and y' = b*x + d*y + f. With {1, 0, 0, -1, 0, 792}
// the point (10, 700) becomes (10, 92).
Point map_point(const DrawingSpace& m, float x, float y) {
    return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

// The matrix that applies `first`, then `second`.
DrawingSpace then(const DrawingSpace& first, const DrawingSpace& second) {
    // With row vectors the product is first * second, and the order matters. Scaling by 2 and then
    // moving by (5, 0) gives an x offset of 5; the other order gives 10.
    const DrawingSpace& a = first;
    const DrawingSpace& b = second;
    return {a[0] * b[0] + a[1] * b[2],        a[0] * b[1] + a[1] * b[3],
            a[2] * b[0] + a[3] * b[2],        a[2] * b[1] + a[3] * b[3],
            a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
}

// Returns the segments with their points already mapped by `space`. A segment that PDFium cannot
// return or give a point for is skipped.
std::vector<CvPathElement> read_path(FPDF_PAGEOBJECT object, const DrawingSpace& space) {
    std::vector<CvPathElement> path;
    // Collects the mapped points of the curve being read, as x, y pairs. A move, a line or an
    // unknown segment resets the count, so points from separate curves do not mix.
    float curve[6] = {0, 0, 0, 0, 0, 0};
    int curve_points = 0;
    const int segments = FPDFPath_CountSegments(object);
    for (int j = 0; j < segments; ++j) {
        FPDF_PATHSEGMENT segment = FPDFPath_GetPathSegment(object, j);
        if (!segment) continue;
        float x = 0, y = 0;
        if (!FPDFPathSegment_GetPoint(segment, &x, &y)) continue;
        const Point p = map_point(space, x, y);
        const int type = FPDFPathSegment_GetType(segment);
        switch (type) {
            case kFpdfSegmentMoveTo:
            case kFpdfSegmentLineTo: {
                CvPathElement e;
                e.cmd = type == kFpdfSegmentMoveTo ? 0 : 1;
                e.pts[0] = p.x;
                e.pts[1] = p.y;
                path.push_back(e);
                curve_points = 0;
                break;
            }
            case kFpdfSegmentBezierTo:
                // PDFium reports a curve as three Bezier-to segments: two control points, then the
                // end point.
                if (curve_points < 3) {
                    curve[curve_points * 2] = p.x;
                    curve[curve_points * 2 + 1] = p.y;
                    ++curve_points;
                }
                // The element is written only at the third point, so six Bezier-to segments in a
                // row give two curves.
                if (curve_points == 3) {
                    CvPathElement e;
                    e.cmd = 3;
                    std::copy(curve, curve + 6, e.pts);
                    path.push_back(e);
                    curve_points = 0;
                }
                break;
            default:
                curve_points = 0;
                break;
        }
        // Closing is a flag on a segment and not a segment of its own, so it becomes an extra
        // element after the one just added. A triangle whose last line carries the flag reads 0,
        // 1, 1, 4.
        if (FPDFPathSegment_GetClose(segment)) {
            CvPathElement e;
            e.cmd = 4;
            path.push_back(e);
            curve_points = 0;
        }
    }
    return path;
}

}  // namespace

// Channels are expected in 0..255 and are divided, not clamped: 51 becomes 0.2.
CvDrawingColor make_drawing_color(unsigned r, unsigned g, unsigned b, unsigned a) {
    CvDrawingColor color;
    color.components = {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
                        static_cast<float>(b) / 255.0f};
    color.alpha = static_cast<float>(a) / 255.0f;
    return color;
}

std::vector<CvDrawingItem> GetDrawingsFromPdfium(FPDF_PAGE page, const DrawingSpace* requested_space) {
    std::vector<CvDrawingItem> items;
    if (!page) return items;
    // Without a requested space, y' = page height - y, which turns PDF's upward y axis into a
    // downward one with the origin at the top.
    const DrawingSpace space =
        requested_space ? *requested_space : DrawingSpace{1, 0, 0, -1, 0, FPDF_GetPageHeightF(page)};
    const int n = FPDFPage_CountObjects(page);
    if (n <= 0) return items;
    items.reserve(static_cast<size_t>(n));

    for (int i = 0; i < n; ++i) {
        FPDF_PAGEOBJECT object = FPDFPage_GetObject(page, i);
        if (!object || FPDFPageObj_GetType(object) != kFpdfPageObjPath) continue;
        float left = 0, bottom = 0, right = 0, top = 0;
        if (!FPDFPageObj_GetBounds(object, &left, &bottom, &right, &top)) continue;
        // The bounds' four corners mapped, then boxed again: under a quarter turn x and y swap.
        const Point corners[4] = {map_point(space, left, bottom), map_point(space, right, bottom),
                                  map_point(space, left, top), map_point(space, right, top)};
        // Seeded from a real corner, since starting at zero would stretch every box to the origin.
        // Mapping can also swap top and bottom, so the minimum and maximum are taken afresh after
        // it.
        float bbox[4] = {corners[0].x, corners[0].y, corners[0].x, corners[0].y};
        for (const Point& c : corners) {
            bbox[0] = std::min(bbox[0], c.x);
            bbox[1] = std::min(bbox[1], c.y);
            bbox[2] = std::max(bbox[2], c.x);
            bbox[3] = std::max(bbox[3], c.y);
        }

        // Stays the identity when PDFium gives no matrix, so the points are then mapped by the
        // reporting space alone.
        float ctm[6] = {1, 0, 0, 1, 0, 0};
        FS_MATRIX m{};
        if (FPDFPageObj_GetMatrix(object, &m)) {
            ctm[0] = m.a, ctm[1] = m.b, ctm[2] = m.c, ctm[3] = m.d, ctm[4] = m.e, ctm[5] = m.f;
        }
        // Segment points are in the path's own space: its matrix takes them to user space (where
        // the bounds already are), the page matrix on to the reported space.
        std::vector<CvPathElement> path = read_path(object, then(DrawingSpace{ctm[0], ctm[1], ctm[2], ctm[3], ctm[4], ctm[5]}, space));

        // These defaults mean "not painted": if the draw mode cannot be read they stay zero and
        // the object gives no item.
        int fill_mode = 0;
        FPDF_BOOL stroke_flag = 0;
        FPDFPath_GetDrawMode(object, &fill_mode, &stroke_flag);
        unsigned fr = 0, fg = 0, fb = 0, fa = 0, sr = 0, sg = 0, sb = 0, sa = 0;
        const bool fill_ok = FPDFPageObj_GetFillColor(object, &fr, &fg, &fb, &fa);
        const bool stroke_ok = FPDFPageObj_GetStrokeColor(object, &sr, &sg, &sb, &sa);

        auto make_item = [&](const char* type) {
            CvDrawingItem item;
            item.type = type;
            item.path = path;
            std::copy(ctm, ctm + 6, item.ctm);
            std::copy(bbox, bbox + 4, item.bbox);
            return item;
        };

        // A fully transparent fill is left out. The fill comes before the stroke of the same
        // object, matching the order in which PDF paints them.
        if (fill_mode != 0 && fill_ok && fa != 0) {
            CvDrawingItem item = make_item("fill");
            item.fill = make_drawing_color(fr, fg, fb, fa);
            items.push_back(std::move(item));
        }
        if (stroke_flag && stroke_ok && sa != 0) {
            CvDrawingItem item = make_item("stroke");
            item.stroke = make_drawing_color(sr, sg, sb, sa);
            float width = 1.0f;
            // Width, dash phase and dash lengths are copied as PDFium reports them; unlike the
            // path points and the box, they do not go through the reporting space.
            if (FPDFPageObj_GetStrokeWidth(object, &width)) item.line_width = width;
            const int cap = known_style(FPDFPageObj_GetLineCap(object));
            // PDFium reports a single cap style, which stands for all three ends.
            item.start_cap = item.dash_cap = item.end_cap = cap;
            item.line_join = known_style(FPDFPageObj_GetLineJoin(object));
            item.miter_limit = 10.0f;
            float phase = 0.0f;
            if (FPDFPageObj_GetDashPhase(object, &phase)) item.dash_phase = phase;
            const int dash_count = FPDFPageObj_GetDashCount(object);
            if (dash_count > 0) {
                // Read into a separate vector and moved over only on success, so a failed read
                // leaves the item's dashes empty instead of a row of zeros.
                std::vector<float> dashes(static_cast<size_t>(dash_count));
                if (FPDFPageObj_GetDashArray(object, dashes.data(), dashes.size())) {
                    item.dashes = std::move(dashes);
                }
            }
            items.push_back(std::move(item));
        }
    }
    return items;
}

// The returned items own their data, so they stay valid after the handles close. The page is
// declared after the document and is therefore closed before it on every return.
std::vector<CvDrawingItem> GetPageDrawings(const corvane::PdfiumSource& source, int page_index,
                                           const DrawingSpace* space) {
    if (!corvane::init_pdfium_for_drawings()) return {};
    corvane::ScopedPdfiumDocument doc(corvane::open_pdfium_document(source));
    if (!doc) return {};
    if (page_index < 0 || page_index >= FPDF_GetPageCount(doc.get())) return {};
    corvane::ScopedPdfiumPage page(FPDF_LoadPage(doc.get(), page_index));
    if (!page) return {};
    return GetDrawingsFromPdfium(page.get(), space);
}

}  // namespace Corvane
