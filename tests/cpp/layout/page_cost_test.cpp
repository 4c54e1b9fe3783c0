#include "layout/page_cost.h"

#include <gtest/gtest.h>

#include <string>

#include "../document/pdf_fixture.h"

using namespace CorExtract;
using namespace corvane_test;

// A page that paints a big form is a big page however short its own content; images (unless the
// output encodes them), and XObjects whose kind cannot be told from the start of their object,
// count nothing. A form named by several pages counts on each; the images of a form count where
// the output encodes them.
TEST(PageCostEstimate, ContentAndFormsPaintedCountImagesDoNot) {
    const std::string form_content(20000, ' ');
    const std::string long_dict = "/Subtype /Form /Pad (" + std::string(PageCostEstimate::kDictWindow, 'p') + ")";
    auto doc = open_text(classic_pdf({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R 8 0 R] /Count 6 >>"},
        {3, "<< /Type /Page /Contents 10 0 R /Resources << /XObject << /Fm 20 0 R /Im 21 0 R >> >> >>"},
        {4, "<< /Type /Page /Contents 11 0 R /Resources << /XObject << /Im 21 0 R >> >> >>"},
        {5, "<< /Type /Page /Contents 10 0 R /Resources 30 0 R >>"},
        {6, "<< /Type /Page /Contents 10 0 R /Resources << /XObject << /Fm 22 0 R >> >> >>"},
        {7, "<< /Type /Page /Contents 10 0 R /Resources << /XObject << /Wrap 23 0 R >> >> >>"},
        {8, "<< /Type /Page /Contents 10 0 R /Resources << /XObject << /Loop 24 0 R >> >> >>"},
        {10, stream_body("q Q")},
        {11, stream_body(std::string(3000, ' '))},
        {20, stream_body(form_content, "/Subtype /Form")},
        {21, stream_body(std::string(50000, 'x'), "/Subtype /Image /Width 400 /Height 300")},
        {22, stream_body(form_content, long_dict)},
        {23, stream_body("/Im Do", "/Subtype /Form /Resources << /XObject << /Im 21 0 R >> >>")},
        {24, stream_body("/Im Do /Me Do", "/Subtype /Form /Resources << /XObject << /Im 21 0 R /Me 24 0 R >> >>")},
        {30, "<< /XObject << /Fm 20 0 R >> >>"},
    }));
    ASSERT_EQ(doc->count_pages(), 6);
    PageCostEstimate estimate(doc);
    const size_t small = estimate(0) - doc->stored_extent(20);
    EXPECT_EQ(small, doc->page_content_stored_size(0));  // the image adds nothing
    EXPECT_GT(doc->stored_extent(20), form_content.size());
    EXPECT_EQ(estimate(1), doc->page_content_stored_size(1));
    EXPECT_GT(estimate(0), estimate(1));
    EXPECT_EQ(estimate(2), estimate(0));  // the same form through a referenced resource dictionary
    EXPECT_EQ(estimate(3), doc->page_content_stored_size(3));
    EXPECT_EQ(estimate(-1), 0u);
    EXPECT_EQ(estimate(4), doc->page_content_stored_size(4) + doc->stored_extent(23));
    EXPECT_EQ(estimate(6), 0u);

    // Where the output carries the images' pixels, they count by their declared size.
    PageCostEstimate encoded(doc, ImageWork::Encoded);
    const size_t image = 400 * 300 / PageCostEstimate::kPixelsPerByte;
    EXPECT_EQ(encoded(1), doc->page_content_stored_size(1) + image);
    EXPECT_EQ(encoded(0), estimate(0) + image);
    EXPECT_EQ(encoded(2), estimate(2));
    EXPECT_EQ(encoded(4), estimate(4) + image);  // an image wrapped in a form
    EXPECT_GE(encoded(5), estimate(5) + image);  // a form that paints itself ends
}
