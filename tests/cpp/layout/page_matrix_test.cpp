/*
 * Checks the mapping from PDF page space, where y grows upwards, to a page with its origin at the
 * top left of the visible box and y growing downwards. The matrix cases build a transform from
 * media box, crop box and rotation, then compare its terms or push points and boxes through it.
 * Tolerances cover the tiny residues that quarter turns leave. The UTF-8 encoders at the end are
 * independent of the geometry.
 */
#include <gtest/gtest.h>

#include "layout/utf8.h"
#include "layout/page_matrix.h"

using namespace CorExtract;

namespace {

PageGeometry geometry(Rect media, Rect crop, int rotate) {
    PageGeometry g;
    g.media = media;
    g.crop = crop;
    g.rotate = rotate;
    return g;
}

// Terms 0 to 3 are the linear part and 4 and 5 the shift, so under {1, 0, 0, -1, 0, 792} a y of
// 700 becomes 792 - 700 = 92.
std::pair<float, float> map_point(const PageMatrix& m, float x, float y) {
    return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

}  // namespace

TEST(PageMatrix, UnrotatedAndCropped) {
    PageMatrix m = build_page_matrix(geometry({0, 0, 612, 792}, {0, 0, 612, 792}, 0));
    EXPECT_EQ(m, (PageMatrix{1, 0, 0, -1, 0, 792}));
    EXPECT_EQ(map_point(m, 100, 700), std::make_pair(100.0f, 92.0f));

    // The shift follows the crop box, not the media box: x - 20 and 780 - y, so the corner (20,
    // 30) lands on (0, 750).
    PageMatrix c = build_page_matrix(geometry({0, 0, 612, 792}, {20, 30, 600, 780}, 0));
    EXPECT_EQ(c[4], -20.0f);
    EXPECT_EQ(c[5], 780.0f);
    Rect r = transform_rect({20, 30, 600, 780}, c);
    EXPECT_EQ(std::make_tuple(r.x0, r.y0, r.x1, r.y1), std::make_tuple(0.0f, 0.0f, 580.0f, 750.0f));
}

TEST(PageMatrix, RotationReduction) {
    // Each rotation behaves as the listed multiple of 90: compare the mapped visible box.
    struct Case {
        // Angles reduce to 0..359 and round to the nearest quarter turn, halves upwards. INT32_MIN
        // leaves -128, that is 232, which rounds to 270.
        int rotate;
        int as;
    } cases[] = {{-90, 270}, {450, 90}, {44, 0}, {45, 90}, {314, 270}, {315, 0}, {-360, 0}, {135, 180},
                 {225, 270}, {-720, 0}, {INT32_MIN, 270}, {INT32_MAX, 90}};
    for (const auto& c : cases) {
        PageMatrix a = build_page_matrix(geometry({0, 0, 612, 792}, {0, 0, 612, 792}, c.rotate));
        PageMatrix b = build_page_matrix(geometry({0, 0, 612, 792}, {0, 0, 612, 792}, c.as));
        EXPECT_EQ(a, b) << c.rotate;
    }
}

TEST(PageMatrix, QuarterTurnsKeepUnsnappedTerms) {
    PageMatrix m90 = build_page_matrix(geometry({0, 0, 612, 792}, {0, 0, 612, 792}, 90));
    EXPECT_FLOAT_EQ(m90[0], -4.371139e-8f);
    EXPECT_EQ(m90[1], 1.0f);
    EXPECT_EQ(m90[2], 1.0f);
    // The shift cancels the cosine residue at the far edge: 612 * 4.371e-8 is about 2.675e-5.
    EXPECT_NEAR(m90[4], 2.675e-5f, 1e-6f);
    Rect box = transform_rect({0, 0, 612, 792}, m90);
    EXPECT_NEAR(box.x1, 792.0f, 1e-3f);
    EXPECT_NEAR(box.y1, 612.0f, 1e-3f);
    auto p = map_point(m90, 100, 700);
    EXPECT_NEAR(p.first, 700.0f, 1e-4f);
    EXPECT_NEAR(p.second, 100.0f, 1e-4f);

    PageMatrix m180 = build_page_matrix(geometry({0, 0, 612, 792}, {0, 0, 612, 792}, 180));
    EXPECT_EQ(m180[0], -1.0f);
    EXPECT_FLOAT_EQ(m180[1], -8.742278e-8f);
    PageMatrix m270 = build_page_matrix(geometry({0, 0, 612, 792}, {0, 0, 612, 792}, 270));
    EXPECT_FLOAT_EQ(m270[0], 1.1924881e-8f);
    EXPECT_EQ(m270[1], -1.0f);
}

TEST(PageMatrix, DegenerateVisibleBoxes) {
    // Outside the media box, narrower than one unit, and inverted: each falls back to the matrix
    // of a unit box.
    for (Rect crop : {Rect{700, 800, 900, 1000}, Rect{0, 0, 0.5f, 792}, Rect{612, 792, 0, 0}}) {
        PageMatrix m = build_page_matrix(geometry({0, 0, 612, 792}, crop, 0));
        EXPECT_EQ(m, (PageMatrix{1, 0, 0, -1, 0, 1}));
    }
    Rect inverted = transform_rect({10, 20, 5, 8}, PageMatrix{1, 0, 0, 1, 0, 0});
    EXPECT_LE(inverted.x0, inverted.x1);
    EXPECT_LE(inverted.y0, inverted.y1);
}

TEST(PageMatrix, QuadBbox) {
    CorQuad q{5, 1, 9, 2, 4, 7, 8, 8};
    Rect r = quad_bbox(q);
    EXPECT_EQ(std::make_tuple(r.x0, r.y0, r.x1, r.y1), std::make_tuple(4.0f, 1.0f, 9.0f, 8.0f));
}

TEST(Utf8, EncodersLeaveOutNonScalars) {
    EXPECT_EQ(codepoint_to_utf8(0x2029), "\xE2\x80\xA9");
    std::string out;
    append_codepoint_utf8(out, 0x2029);
    EXPECT_EQ(out, "\n");
    for (uint32_t cp : {0u, 0x110000u, 0xD800u, 0xFFFFFFFFu}) {
        EXPECT_EQ(codepoint_to_utf8(cp), "") << cp;
        std::string o;
        append_codepoint_utf8(o, cp);
        EXPECT_EQ(o, "") << cp;
    }
    EXPECT_EQ(codepoint_to_utf8(0x10FFFF), "\xF4\x8F\xBF\xBF");
    EXPECT_EQ(codepoint_to_utf8(0xE9), "\xC3\xA9");
}
