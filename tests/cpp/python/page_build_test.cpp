/*
 * Builds pages from small PDFs written in memory and checks the resulting blocks, boxes and text.
 * simple_pages gives a map of numbered objects, which a test may edit before classic_pdf turns it
 * into a file and open_text opens it. The document then goes to build_page for the page model and
 * geometry, or to page_plain_text for the text alone.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "../document/pdf_fixture.h"
#include "document/page_index_error.h"
#include "python/page_build.h"
#include "python/plain_text.h"

using namespace CorExtract;
using corvane_test::classic_pdf;
using corvane_test::open_text;
using corvane_test::simple_pages;
using corvane_test::stream_body;

namespace {

std::string page_text(const std::string& content) {
    auto doc = open_text(classic_pdf(simple_pages(1, content)));
    return page_plain_text(doc, 0, false);
}

}  // namespace

TEST(PageBuild, PageIndexOutOfRange) {
    auto doc = open_text(classic_pdf(simple_pages(2)));
    // With two pages the valid indexes are 0 and 1, so -1 and 2 are the nearest bad ones on either
    // side.
    for (int bad : {-1, 2}) {
        try {
            build_page(doc, bad);
            FAIL() << bad;
        } catch (const corvane::PageIndexError& e) {
            EXPECT_STREQ(e.what(), "page_index out of range");
        }
    }
    // Opening text that is no PDF does not throw here; the document simply has no pages, so even
    // index 0 is out of range.
    auto empty = open_text("not a pdf");
    EXPECT_THROW(build_page(empty, 0), corvane::PageIndexError);
}

TEST(PageBuild, TextGeometryAndRepeatability) {
    auto doc = open_text(classic_pdf(simple_pages(1)));
    const BuiltPage a = build_page(doc, 0);
    EXPECT_EQ(a.geometry.media.x1, 612.0f);
    EXPECT_EQ(a.page.page_box.x1, 612.0f);
    EXPECT_EQ(a.page.page_box.y1, 792.0f);
    ASSERT_EQ(a.page.blocks.size(), 1u);
    // A second build from the same open document must give the same characters at exactly the same
    // origins, so the first build may leave nothing behind that shifts the next.
    const BuiltPage b = build_page(doc, 0);
    ASSERT_EQ(b.page.blocks.size(), 1u);
    ASSERT_EQ(a.page.blocks[0].lines[0].chars.size(), b.page.blocks[0].lines[0].chars.size());
    EXPECT_EQ(a.page.blocks[0].lines[0].chars[0].origin, b.page.blocks[0].lines[0].chars[0].origin);
    EXPECT_EQ(page_plain_text(doc, 0, false), "Hello");
    EXPECT_EQ(extracted_page_text(doc, 0), "Hello");
}

TEST(PageBuild, WordDrawnTwiceInAnotherFontIsKeptOnce) {
    std::map<int, std::string> objs = simple_pages(1, "BT /F1 12 Tf 72 720 Td (Hello) Tj ET BT /F2 12 Tf 72 720 Td (Hello) Tj ET");
    // The page object is replaced to name a second font, F2, which object 6 supplies. Both words
    // start at 72 720, so only the font differs between them.
    objs[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
              "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>";
    objs[6] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Oblique >>";
    auto doc = open_text(classic_pdf(objs));
    EXPECT_EQ(page_plain_text(doc, 0, false), "Hello");
    // Removed here, not folded by the extractor's overstrike rule, which would make them bold.
    const BuiltPage built = build_page(doc, 0);
    for (const CorChar& c : built.page.blocks[0].lines[0].chars) EXPECT_FALSE(c.bold);
}

TEST(PageBuild, EmptyAndMissingContent) {
    EXPECT_EQ(page_text(""), "");
    std::map<int, std::string> objs = simple_pages(1);
    // Without a /Contents entry the page still builds, but with no blocks, so blocks[0] may not be
    // read unchecked.
    objs[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>";
    auto doc = open_text(classic_pdf(objs));
    EXPECT_TRUE(build_page(doc, 0).page.blocks.empty());
}

TEST(PageBuild, MediaBoxSizesTheExtractorAndCropBoxIsKept) {
    std::map<int, std::string> objs = simple_pages(1);
    objs[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [10 20 310 420] /CropBox [50 50 200 200] /Rotate 90 "
              "/Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>";
    auto doc = open_text(classic_pdf(objs));
    const BuiltPage built = build_page(doc, 0);
    // The page box is the media box moved to the origin: 310 - 10 = 300 wide and 420 - 20 = 400
    // high. The rotation of 90 does not swap the two, and the crop box neither shrinks them nor
    // loses its own coordinates.
    EXPECT_EQ(built.page.page_box.x1, 300.0f);
    EXPECT_EQ(built.page.page_box.y1, 400.0f);
    EXPECT_EQ(built.geometry.crop.x0, 50.0f);
    EXPECT_EQ(built.geometry.rotate, 90);
}
