// How far a glyph procedure paints, as the redaction weighs a Type 3 glyph by it.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editing/redact/painted_extent.h"

using namespace corvane;

namespace {

// Runs small content streams through painted_extent and checks whether anything is painted,
// whether its reach is known, and the box. The two flags are independent: empty content is bounded
// but paints nothing, while a rectangle too large for a float paints without a bound.
TEST(PaintedExtent, PathsImagesAndDeclaredBoxes) {
    // Stands for the page's XObjects: Im fills the unit square, which "10 0 0 10 5 5 cm" turns
    // into 5..15 both ways; other names have no box, so drawing them leaves the extent unbounded.
    const XObjectBox xobjects = [](const std::string& name) -> std::optional<CorExtract::Rect> {
        if (name == "Im") return CorExtract::Rect{0, 0, 1, 1};
        return std::nullopt;
    };
    struct Case {
        const char* content;
        bool any, bounded;
        CorExtract::Rect box;
    } cases[] = {
        {"", false, true, {}},
        {"1000 0 d0 10 20 m 30 40 l S", true, true, {9.5f, 19.5f, 30.5f, 40.5f}},  // a line width of 1
        {"1000 0 d0 0 w 10 20 30 40 re f", true, true, {10, 20, 40, 60}},
        {"0 w 0 0 m 10 100 -5 50 20 0 c f", true, true, {-5, 0, 20, 100}},      // control points count
        {"0 w 0 0 m 10 100 20 0 v 30 -40 40 0 y f", true, true, {0, -40, 40, 100}},
        {"0 w q 2 0 0 2 100 0 cm 0 0 10 10 re f Q 0 0 1 1 re f", true, true, {0, 0, 120, 20}},
        {"0 w q 1 0 0 1 500 500 cm Q 0 0 1 1 re f", true, true, {0, 0, 1, 1}},   // Q undoes cm
        {"4 w 0 0 m 10 0 l S", true, true, {-2, -2, 12, 2}},
        {"1000 0 -10 -20 900 800 d1", true, true, {-10, -20, 900, 800}},
        {"100 0 0 100 50 60 cm BI /W 1 /H 1 /BPC 1 /IM true ID \x01 EI", true, true, {50, 60, 150, 160}},
        {"10 0 0 10 5 5 cm /Im Do", true, true, {5, 5, 15, 15}},
        {"/Fm Do", false, false, {}},                                            // an XObject of no known box
        {"/Sh0 sh", false, false, {}},
        {"BT /F1 1 Tf (x) Tj ET", false, false, {}},
        {"0 w 0 0 1000000000000000000000000000000000000000 1 re f", true, false, {}},  // past the range of floats
    };
    // In the q/Q row, the scaled rectangle covers x 100..120 and y 0..20; after Q the unit square
    // lies at the origin, and the union is 0, 0, 120, 20.
    for (const Case& c : cases) {
        const std::string text = c.content;
        const PaintedExtent e = painted_extent(std::vector<uint8_t>(text.begin(), text.end()), xobjects);
        EXPECT_EQ(e.any, c.any) << c.content;
        EXPECT_EQ(e.bounded, c.bounded) << c.content;
        // The box has a meaning only when something is painted within known bounds; the other rows
        // leave it empty.
        if (c.any && c.bounded) {
            EXPECT_NEAR(e.box.x0, c.box.x0, 1e-3) << c.content;
            EXPECT_NEAR(e.box.y0, c.box.y0, 1e-3) << c.content;
            EXPECT_NEAR(e.box.x1, c.box.x1, 1e-3) << c.content;
            EXPECT_NEAR(e.box.y1, c.box.y1, 1e-3) << c.content;
        }
    }
}

}  // namespace
