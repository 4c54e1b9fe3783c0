/*
 * Runs short PDF content streams through GetPageDrawings and checks the drawing items that come
 * back: their type, path, colours, line style, matrix and bounds. drawings_of() builds a one-page
 * document around a content string and path_text() flattens an item's path into a string, so a
 * whole path can be compared at once. Reported points and bounds count y from the top of a
 * 792-point page, so PDF y 20 shows up as 772. Pages or documents that cannot be read are expected
 * to give an empty list.
 */
#include "pdfium/pdfium_drawings.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tiny_pdf.h"

namespace {

using Corvane::CvDrawingItem;
using Corvane::GetPageDrawings;

// The source only points at the local pdf vector, which lives until the items have been returned
// by value. gstates supplies the named graphics states that a gs operator in the content refers
// to.
std::vector<CvDrawingItem> drawings_of(const std::string& content, const std::string& gstates = "",
                                       int page_index = 0) {
    tiny_pdf::Page page{content};
    page.ext_gstates = gstates;
    const auto pdf = tiny_pdf::build(page);
    return GetPageDrawings(corvane::PdfiumSource{true, nullptr, &pdf}, page_index);
}

// "cmd:x,y x,y|..." for compact comparison of whole paths.
std::string path_text(const CvDrawingItem& item) {
    std::ostringstream out;
    for (const auto& e : item.path) {
        out << e.cmd << ":";
        // A curve (3) carries two control points and an end point, a close (4) carries none, and
        // the other commands carry one point.
        const int n = e.cmd == 3 ? 3 : (e.cmd == 4 ? 0 : 1);
        for (int i = 0; i < n; ++i) out << (i ? " " : "") << e.pts[2 * i] << "," << e.pts[2 * i + 1];
        out << "|";
    }
    return out.str();
}

TEST(PdfiumDrawings, StrokedLine) {
    const auto items = drawings_of("0 0 1 RG 2 w 10 20 m 110 120 l S");
    ASSERT_EQ(items.size(), 1u);
    const CvDrawingItem& s = items[0];
    EXPECT_EQ(s.type, "stroke");
    EXPECT_EQ(path_text(s), "0:10,772|1:110,672|");
    EXPECT_TRUE(s.fill.components.empty());
    EXPECT_EQ(s.stroke.components, (std::vector<float>{0, 0, 1}));
    EXPECT_EQ(s.stroke.alpha, 1.0f);
    EXPECT_EQ(s.line_width, 2.0f);
    // The content sets only colour and width, so cap 0, join 0, miter limit 10 and no dashes are
    // the defaults of the PDF graphics state.
    EXPECT_EQ(s.start_cap, 0);
    EXPECT_EQ(s.line_join, 0);
    EXPECT_EQ(s.miter_limit, 10.0f);
    EXPECT_EQ(s.dash_phase, 0.0f);
    EXPECT_TRUE(s.dashes.empty());
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(s.ctm[i], identity[i]);
    // Bounds are y-flipped: top edge first.
    EXPECT_LT(s.bbox[1], s.bbox[3]);
    // The bounds of a stroke may reach past its points because of the line width, so they are
    // tested as limits rather than as exact values.
    EXPECT_LE(s.bbox[0], 10.0f);
    EXPECT_GE(s.bbox[2], 110.0f);
    EXPECT_LE(s.bbox[1], 672.0f);
    EXPECT_GE(s.bbox[3], 772.0f);
}

TEST(PdfiumDrawings, FilledRectangle) {
    const auto items = drawings_of("1 0.5 0 rg 100 600 100 50 re f");
    ASSERT_EQ(items.size(), 1u);
    const CvDrawingItem& f = items[0];
    EXPECT_EQ(f.type, "fill");
    // PDFium closes a rectangle with an explicit line back to its start carrying the close flag.
    EXPECT_EQ(path_text(f), "0:100,192|1:200,192|1:200,142|1:100,142|1:100,192|4:|");
    // Colours pass through bytes: 0.5 * 255 = 127.5 becomes 128, so the reported green is 128 /
    // 255 and not 0.5.
    EXPECT_EQ(f.fill.components, (std::vector<float>{1.0f, 128 / 255.0f, 0.0f}));
    EXPECT_EQ(f.fill.alpha, 1.0f);
    EXPECT_TRUE(f.stroke.components.empty());
    EXPECT_EQ(f.bbox[0], 100.0f);
    EXPECT_EQ(f.bbox[1], 142.0f);
    EXPECT_EQ(f.bbox[2], 200.0f);
    EXPECT_EQ(f.bbox[3], 192.0f);
}

TEST(PdfiumDrawings, BezierWithCloseAndFillPlusStroke) {
    const auto items = drawings_of("1 0 0 rg 0 0 1 RG 10 10 m 20 30 40 50 60 10 c h B");
    // A path painted with both fill and stroke gives two items, the fill first. They share path
    // and bounds, but each carries only its own colour.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].type, "fill");
    EXPECT_EQ(items[1].type, "stroke");
    const std::string expected = "0:10,782|3:20,762 40,742 60,782|1:10,782|4:|";
    EXPECT_EQ(path_text(items[0]), expected);
    EXPECT_EQ(path_text(items[1]), expected);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(items[0].bbox[i], items[1].bbox[i]);
    EXPECT_FALSE(items[0].fill.components.empty());
    EXPECT_TRUE(items[0].stroke.components.empty());
    EXPECT_TRUE(items[1].fill.components.empty());
    EXPECT_FALSE(items[1].stroke.components.empty());
}

TEST(PdfiumDrawings, DashesCapsAndJoins) {
    // The single J value is expected in the start, dash and end cap alike. Values outside 0 to 2,
    // such as 7 J and 9 j, come back as 0.
    struct Case {
        const char* ops;
        int cap, join;
    } cases[] = {{"1 J 2 j", 1, 2}, {"2 J 1 j", 2, 1}, {"0 J 0 j", 0, 0}, {"7 J 9 j", 0, 0}};
    for (const Case& c : cases) {
        const auto items =
            drawings_of(std::string("[3 5] 2 d 4 w ") + c.ops + " 0 1 0 RG 10 10 m 50 50 l S");
        ASSERT_EQ(items.size(), 1u) << c.ops;
        const CvDrawingItem& s = items[0];
        EXPECT_EQ(s.start_cap, c.cap) << c.ops;
        EXPECT_EQ(s.dash_cap, c.cap) << c.ops;
        EXPECT_EQ(s.end_cap, c.cap) << c.ops;
        EXPECT_EQ(s.line_join, c.join) << c.ops;
        EXPECT_EQ(s.line_width, 4.0f);
        EXPECT_EQ(s.dash_phase, 2.0f);
        EXPECT_EQ(s.dashes, (std::vector<float>{3, 5}));
        EXPECT_EQ(s.stroke.components, (std::vector<float>{0, 1, 0}));
    }
}

TEST(PdfiumDrawings, TransparentOrUnpaintedPathsGiveNoItem) {
    // Fill alpha 0 drops the fill item but keeps the stroke.
    auto items = drawings_of("/G0 gs 1 0 0 rg 0 0 0 RG 10 10 50 50 re B", "/G0 << /ca 0 >>");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].type, "stroke");
    // ca is the fill alpha and CA the stroke alpha, so each one hides only its own kind of
    // painting.
    items = drawings_of("/G0 gs 1 0 0 rg 10 10 50 50 re f", "/G0 << /ca 0 >>");
    EXPECT_TRUE(items.empty());
    items = drawings_of("/G0 gs 0 0 0 RG 10 10 m 50 50 l S", "/G0 << /CA 0 >>");
    EXPECT_TRUE(items.empty());
    // The n operator ends the path without painting it, so there is nothing to report.
    items = drawings_of("10 10 50 50 re n");
    EXPECT_TRUE(items.empty());
}

TEST(PdfiumDrawings, MatrixIsReportedAsIsAndPointsAreInPageSpace) {
    const auto items = drawings_of("q 2 0 0 3 10 20 cm 0 g 0 0 m 10 0 l S Q");
    ASSERT_EQ(items.size(), 1u);
    const float expected[6] = {2, 0, 0, 3, 10, 20};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(items[0].ctm[i], expected[i]) << i;
    // The points already have the matrix applied: x = 10 becomes 2 * 10 + 10 = 30, and y = 0
    // becomes 20, which is 772 from the top. The reported matrix itself is not flipped, so
    // applying it to these points would transform them twice.
    EXPECT_EQ(path_text(items[0]), "0:10,772|1:30,772|");
    // The bounds are in page space: x 10..30 at PDF y 20, i.e. 772 from the top.
    EXPECT_LE(items[0].bbox[0], 10.0f);
    EXPECT_GE(items[0].bbox[2], 30.0f);
    EXPECT_LE(items[0].bbox[1], 772.0f);
    EXPECT_GE(items[0].bbox[3], 772.0f);
}

TEST(PdfiumDrawings, EmptyResultsInsteadOfErrors) {
    EXPECT_TRUE(drawings_of("BT ET").empty());
    // The document has one page, so -1 and 1 are the nearest indexes on either side of the valid
    // range.
    EXPECT_TRUE(drawings_of("0 g 10 10 50 50 re f", "", -1).empty());
    EXPECT_TRUE(drawings_of("0 g 10 10 50 50 re f", "", 1).empty());
    const std::vector<uint8_t> junk = {'x'};
    EXPECT_TRUE(GetPageDrawings(corvane::PdfiumSource{true, nullptr, &junk}, 0).empty());
    const std::string missing = "/nonexistent/file.pdf";
    EXPECT_TRUE(GetPageDrawings(corvane::PdfiumSource{false, &missing, nullptr}, 0).empty());
    EXPECT_TRUE(Corvane::GetDrawingsFromPdfium(nullptr).empty());
}

TEST(PdfiumDrawings, ColourComponentsAreByteFractions) {
    const auto c = Corvane::make_drawing_color(255, 0, 51, 128);
    // The divisor is 255, so a full byte gives exactly 1.0. The floats can be compared exactly
    // because the expected values come from the same division.
    EXPECT_EQ(c.components, (std::vector<float>{1.0f, 0.0f, 51 / 255.0f}));
    EXPECT_EQ(c.alpha, 128 / 255.0f);
}

}  // namespace
