/*
 * Renders small PDFs built in memory through RenderPdfPagePreview and checks the resulting image:
 * its size, stride, colours and its state after a failure. A typical test wraps a byte vector with
 * memory(), renders it at a chosen scale with an optional clip, then reads colours with pixel().
 * Clips are given in points from the top left of the page, while the PDF content strings count y
 * from the bottom, so on these letter pages 792 minus y converts one to the other. Two tests also
 * create temporary files, and one of them changes the working directory for a while.
 */
#include "pdfium/page_preview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <limits>
#include <cstring>
#include <unistd.h>

#include "tiny_pdf.h"

namespace {

using corvane::PdfiumSource;
using corvane::PreviewImage;
using corvane::RenderPdfPagePreview;

// A letter page with a red square from (100, 600) to (200, 700) in PDF space, i.e. points
// 100..200 across and 92..192 down from the top.
std::vector<uint8_t> red_square_pdf() {
    return tiny_pdf::build(tiny_pdf::Page{"1 0 0 rg 100 600 100 100 re f"});
}

// The source holds only a pointer to the vector, so the bytes must stay alive and unmoved until
// the render call returns.
PdfiumSource memory(const std::vector<uint8_t>& bytes) { return PdfiumSource{true, nullptr, &bytes}; }

struct Rgba {
    int r, g, b, a;
};
// Rows are found by stride and pixels by 4 bytes in R, G, B, A order, so (150, 142) in a
// 612-pixel-wide image starts at byte 142 * 2448 + 600 = 348216. The coordinates are not checked
// and must lie inside the image. The cast makes the row offset a size_t product, which keeps large
// images from overflowing int.
Rgba pixel(const PreviewImage& img, int x, int y) {
    const uint8_t* p = img.pixels.data() + static_cast<size_t>(y) * img.stride + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

TEST(PagePreview, FullPageSizeStrideAndColours) {
    const auto pdf = red_square_pdf();
    PreviewImage img;
    std::string error;
    ASSERT_TRUE(RenderPdfPagePreview(memory(pdf), 0, 1.0f, nullptr, img, &error, false)) << error;
    EXPECT_EQ(img.width, 612);
    EXPECT_EQ(img.height, 792);
    // Rows are tightly packed: 612 * 4 = 2448 bytes each, and 2448 * 792 rows give the 1938816
    // bytes expected below.
    EXPECT_EQ(img.stride, 2448);
    EXPECT_EQ(img.channels, 4);
    EXPECT_EQ(img.pixels.size(), 1938816u);
    const Rgba white = pixel(img, 10, 10);
    EXPECT_EQ(white.r, 255);
    EXPECT_EQ(white.g, 255);
    EXPECT_EQ(white.b, 255);
    EXPECT_EQ(white.a, 255);
    // This is the centre of the square, away from edges where anti-aliasing could blend red with
    // white.
    const Rgba red = pixel(img, 150, 142);
    EXPECT_EQ(red.r, 255);
    EXPECT_EQ(red.g, 0);
    EXPECT_EQ(red.b, 0);
    EXPECT_EQ(red.a, 255);
}

TEST(PagePreview, SizesRoundAndNeverDropBelowOnePixel) {
    const auto pdf = red_square_pdf();
    // At scale 0.001 the page would be 0.612 x 0.792 pixels, and both sides must come out as 1.
    // The float nearest to one third is slightly larger than a third, so the exact product with
    // 612 lies just above 204; the expected 204 catches code that rounds such a product up to 205.
    struct Case {
        float scale;
        int w, h;
    } cases[] = {{0.001f, 1, 1}, {0.5f, 306, 396}, {2.0f, 1224, 1584}, {0.25f, 153, 198},
                 {1.0f / 3.0f, 204, 264}};
    for (const Case& c : cases) {
        PreviewImage img;
        std::string error;
        ASSERT_TRUE(RenderPdfPagePreview(memory(pdf), 0, c.scale, nullptr, img, &error, false));
        EXPECT_EQ(img.width, c.w) << c.scale;
        EXPECT_EQ(img.height, c.h) << c.scale;
        EXPECT_EQ(img.stride, c.w * 4);
        EXPECT_EQ(img.pixels.size(), static_cast<size_t>(c.w) * c.h * 4);
    }
}

TEST(PagePreview, ClipWindowsMatchTheFullRender) {
    const auto pdf = red_square_pdf();
    const float scale = 1.5f;
    PreviewImage full;
    ASSERT_TRUE(RenderPdfPagePreview(memory(pdf), 0, scale, nullptr, full, nullptr, false));
    // px0 and py0 give the window's top left pixel in the full render. At scale 1.5 the first clip
    // starts at 90 * 1.5 = 135 and 80 * 1.5 = 120, and its size is 316 - 135 = 181 by 301 - 120 =
    // 181. The full page is 918 x 1188 pixels, so the last clip keeps 918 - 900 = 18 columns and
    // 1188 - 1170 = 18 rows.
    struct Case {
        float clip[4];
        int px0, py0, w, h;
    } cases[] = {
        {{90, 80, 210.4f, 200.2f}, 135, 120, 181, 181},  // ceil(315.6)=316, ceil(300.3)=301
        {{210.4f, 200.2f, 90, 80}, 135, 120, 181, 181},  // reversed corners, same window
        {{0, 0, 0, 0}, 0, 0, 1, 1},                      // empty becomes one pixel
        {{-50, -50, 10, 10}, 0, 0, 15, 15},              // clamped to the page
        {{600, 780, 9000, 9000}, 900, 1170, 18, 18},     // clamped to the far corner
    };
    for (const Case& c : cases) {
        PreviewImage win;
        std::string error;
        ASSERT_TRUE(RenderPdfPagePreview(memory(pdf), 0, scale, c.clip, win, &error, false)) << error;
        // The size checks are ASSERTs because the row comparison below relies on them: a window
        // larger than expected would make memcmp read beyond the matching part of the full render.
        ASSERT_EQ(win.width, c.w);
        ASSERT_EQ(win.height, c.h);
        ASSERT_EQ(win.stride, c.w * 4);
        for (int y = 0; y < win.height; ++y) {
            const uint8_t* a = win.pixels.data() + static_cast<size_t>(y) * win.stride;
            // Row y of the window corresponds to row py0 + y of the full render, starting px0
            // pixels in. Only win.stride bytes are compared, which is exactly the width of the
            // window.
            const uint8_t* b = full.pixels.data() + static_cast<size_t>(c.py0 + y) * full.stride +
                               c.px0 * 4;
            ASSERT_EQ(0, std::memcmp(a, b, win.stride)) << "row " << y;
        }
    }
}

TEST(PagePreview, ClipBeyondTheRightEdgeIsRefusedAndOnItGetsTheEdge) {
    const auto pdf = red_square_pdf();
    // The left edge at 700 is past the page width of 612, so nothing of the clip is on the page
    // and the call fails instead of clamping.
    const float beyond[4] = {700, 10, 800, 50};
    PreviewImage img;
    std::string error;
    EXPECT_FALSE(RenderPdfPagePreview(memory(pdf), 0, 1.0f, beyond, img, &error, false));
    EXPECT_EQ(error, "clip lies outside the page");
    EXPECT_EQ(img.width, 0);
    EXPECT_TRUE(img.pixels.empty());

    // A left edge at exactly 612 still counts as touching the page. It yields a strip one pixel
    // wide, and the height is 50 - 10 = 40 as usual. The image that the failed call emptied is
    // reused here.
    const float on_edge[4] = {612, 10, 800, 50};
    ASSERT_TRUE(RenderPdfPagePreview(memory(pdf), 0, 1.0f, on_edge, img, nullptr, false));
    EXPECT_EQ(img.width, 1);
    EXPECT_EQ(img.height, 40);
    EXPECT_EQ(img.pixels.size(), 4u * 40u);
}

TEST(PagePreview, FailuresLeaveAnEmptyImageAndSayWhy) {
    const auto pdf = red_square_pdf();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int page;
        float scale;
        const float* clip;
        const char* message;
    };
    // One bad value is enough to refuse a clip, whether it is NaN or infinite and whichever
    // position it holds. Both arrays are declared before the case table because the table stores
    // pointers to them.
    const float nan_clip[4] = {0, 0, nan, 10};
    const float inf_clip[4] = {0, -inf, 10, 10};
    const Case cases[] = {
        {0, 0.0f, nullptr, "scale must be > 0"},
        {0, -1.0f, nullptr, "scale must be > 0"},
        {0, nan, nullptr, "scale must be > 0"},
        {0, inf, nullptr, "scale must be > 0"},
        {0, 1.0f, nan_clip, "clip values must be finite"},
        {0, 1.0f, inf_clip, "clip values must be finite"},
        {-1, 1.0f, nullptr, "page_index out of range"},
        {1, 1.0f, nullptr, "page_index out of range"},
        // 612000 x 792000 pixels is far past the pixel budget: refused before allocating.
        {0, 1000.0f, nullptr, "FPDFBitmap_CreateEx failed"},
        {0, 3.0e38f, nullptr, "FPDFBitmap_CreateEx failed"},
    };
    for (const Case& c : cases) {
        PreviewImage img;
        // The image starts out with stale values so that the checks below prove a failed call
        // resets it, rather than just leaving a new object alone. The channel count stays 4 even
        // then.
        img.width = 7;
        img.pixels.assign(10, 1);
        std::string error;
        EXPECT_FALSE(RenderPdfPagePreview(memory(pdf), c.page, c.scale, c.clip, img, &error, false));
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(img.width, 0);
        EXPECT_EQ(img.height, 0);
        EXPECT_EQ(img.stride, 0);
        EXPECT_EQ(img.channels, 4);
        EXPECT_TRUE(img.pixels.empty());
    }
    // A null error pointer is allowed.
    PreviewImage img;
    EXPECT_FALSE(RenderPdfPagePreview(memory(pdf), 5, 1.0f, nullptr, img, nullptr, false));
}

TEST(PagePreview, OpenFailuresReportPdfiumsErrorCode) {
    const std::vector<uint8_t> junk = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'd', 'f'};
    PreviewImage img;
    std::string error;
    EXPECT_FALSE(RenderPdfPagePreview(memory(junk), 0, 1.0f, nullptr, img, &error, false));
    // rfind with position 0 can match only at the very start, so this is a prefix test. The
    // numeric code that PDFium reports for junk bytes is left open.
    EXPECT_EQ(error.rfind("FPDF_LoadDocument failed, error=", 0), 0u) << error;

    const std::string missing = "/nonexistent/dir/file.pdf";
    PdfiumSource file{false, &missing, nullptr};
    EXPECT_FALSE(RenderPdfPagePreview(file, 0, 1.0f, nullptr, img, &error, false));
    EXPECT_EQ(error, "FPDF_LoadDocument failed, error=2");  // file not found
}

TEST(PagePreview, MemorySourceNeverFallsBackToAFileNamedLikeItsLabel) {
    // A document opened from empty bytes must not render a file that happens to be called
    // "<memory>" in the working directory.
    const auto pdf = red_square_pdf();
    // mkdtemp replaces the X characters in place, so the template has to be a writable array.
    char dir[] = "/tmp/corvane_label_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The working directory belongs to the whole process, so it is saved first and restored before
    // the result is checked. Otherwise later tests would run inside a deleted directory.
    ASSERT_EQ(chdir(dir), 0);
    const std::string label = "<memory>";
    {
        std::ofstream f(label, std::ios::binary);
        f.write(reinterpret_cast<const char*>(pdf.data()), static_cast<std::streamsize>(pdf.size()));
    }
    const std::vector<uint8_t> empty;
    PdfiumSource source{true, &label, &empty};
    PreviewImage img;
    std::string error;
    // The result is kept in a variable so that the cleanup runs first. The label is a relative
    // name and must be removed before changing back, and rmdir needs the directory to be empty.
    const bool rendered = RenderPdfPagePreview(source, 0, 1.0f, nullptr, img, &error, false);
    std::remove(label.c_str());
    ASSERT_EQ(chdir(cwd), 0);
    rmdir(dir);
    EXPECT_FALSE(rendered);
}

TEST(PagePreview, PathAndBytesOverloadPicksBytesWhenPresent) {
    const auto pdf = red_square_pdf();
    char path[] = "/tmp/corvane_preview_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Comparing the count catches a short write, which would leave a truncated PDF and make the
    // render fail for an unrelated reason.
    ASSERT_EQ(write(fd, pdf.data(), pdf.size()), static_cast<ssize_t>(pdf.size()));
    close(fd);
    const std::vector<uint8_t> none;
    PreviewImage from_file, from_bytes;
    // An empty byte vector selects the path. In the next call the path does not exist, so success
    // there can come only from the bytes.
    ASSERT_TRUE(RenderPdfPagePreview(path, none, 0, 0.5f, nullptr, from_file, nullptr, false));
    ASSERT_TRUE(RenderPdfPagePreview("/nonexistent", pdf, 0, 0.5f, nullptr, from_bytes, nullptr, false));
    EXPECT_EQ(from_file.pixels, from_bytes.pixels);
    std::remove(path);
}

TEST(PagePreview, RemoveTextDropsOnlyText) {
    const auto pdf = tiny_pdf::build(tiny_pdf::Page{
        "0 0 1 rg 10 10 50 50 re f BT /F1 48 Tf 100 400 Td (XXXX) Tj ET"});
    PreviewImage with_text, without_text;
    ASSERT_TRUE(RenderPdfPagePreview(memory(pdf), 0, 1.0f, nullptr, with_text, nullptr, false));
    ASSERT_TRUE(RenderPdfPagePreview(memory(pdf), 0, 1.0f, nullptr, without_text, nullptr, true));
    // The blue square (bottom left, y 732..782 from the top) stays in both.
    EXPECT_EQ(pixel(without_text, 30, 760).b, 255);
    EXPECT_EQ(pixel(without_text, 30, 760).r, 0);
    // The text baseline at PDF y 400 is row 392 from the top, and the scanned window of rows 330
    // to 399 covers the capitals above it. The fill colour set for the square also applies to the
    // text, so the glyphs are blue; their red channel drops to 0 while white paper keeps 255,
    // which is why red is the channel counted.
    int dark_with = 0, dark_without = 0;
    for (int y = 330; y < 400; ++y) {
        for (int x = 100; x < 250; ++x) {
            dark_with += pixel(with_text, x, y).r < 128;
            dark_without += pixel(without_text, x, y).r < 128;
        }
    }
    EXPECT_GT(dark_with, 100);
    EXPECT_EQ(dark_without, 0);
}

}  // namespace

namespace {

// Inputs past 2 GiB must reach PDFium with their full length. The file is a one-page PDF whose
// cross-reference section sits behind 2 GiB of comment padding, so a length truncated to 32 bits
// would cut off the trailer. It needs about 2.2 GB of memory, so it runs only on request.
TEST(PagePreview, InputsPastTwoGibibytesLoadWhole) {
    // Only the presence of the variable is tested, so even a value of 0 turns the test on.
    if (!std::getenv("CORVANE_LARGE_TESTS")) GTEST_SKIP() << "set CORVANE_LARGE_TESTS=1 to run";
    const auto small = tiny_pdf::build(tiny_pdf::Page{"1 0 0 rg 100 600 100 100 re f"});
    const std::string text(small.begin(), small.end());
    const size_t xref_at = text.rfind("xref\n");
    std::vector<uint8_t> big(small.begin(), small.begin() + static_cast<long>(xref_at));
    // 2^31 + 4096 bytes is more than a signed 32-bit length can hold, even before the rest of the
    // document is counted.
    const size_t padding = (size_t{1} << 31) + 4096;
    // Reserving once avoids a reallocation that would hold two copies of the 2 GiB buffer at the
    // same time. The extra 4096 bytes leave room for the last padding line and the tail.
    big.reserve(big.size() + padding + 4096);
    // Each line is 1 + 1022 + 1 = 1024 bytes. A PDF comment ends at the line break, so each line
    // needs its own percent sign.
    const std::string line = "%" + std::string(1022, 'p') + "\n";
    while (big.size() < xref_at + padding) big.insert(big.end(), line.begin(), line.end());
    const size_t new_xref = big.size();
    std::string tail = text.substr(xref_at);
    const size_t sx = tail.rfind("startxref\n");
    tail = tail.substr(0, sx) + "startxref\n" + std::to_string(new_xref) + "\n%%EOF\n";
    big.insert(big.end(), tail.begin(), tail.end());
    ASSERT_GT(big.size(), size_t{1} << 31);

    PreviewImage img;
    std::string error;
    ASSERT_TRUE(RenderPdfPagePreview(memory(big), 0, 0.5f, nullptr, img, &error, false)) << error;
    EXPECT_EQ(img.width, 306);
    // At scale 0.5 the centre of the red square moves from (150, 142) to (75, 71).
    EXPECT_EQ(pixel(img, 75, 71).r, 255);
    EXPECT_EQ(pixel(img, 75, 71).g, 0);
}

}  // namespace
