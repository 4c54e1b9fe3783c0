/*
 * Edits PDFs through PyPdfiumEditorDoc and judges the outcome mainly by saving, reopening and
 * rendering the result, so the checks see what a reader of the file would see. render() draws at
 * scale 1, which makes one pixel equal one point, and pixel() samples it; rectangles passed to the
 * editor use PDF space with y counted upwards, so tests convert with 792 minus y. error_of() turns
 * exceptions into text, which lets a test compare the exact message. The file tests work in a
 * fresh temporary directory and remove what they made.
 */
#include "pdfium/py_pdfium_editor_doc.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <limits>
#include <iterator>

#include "document/page_index_error.h"
#include "pdfium/page_preview.h"
#include "tiny_pdf.h"

namespace {

using Corvane::PyPdfiumEditorDoc;

// The pages are copies of one blank page. The count must not be negative, since the cast would
// turn it into a huge size.
std::vector<uint8_t> blank_letter_pdf(int pages = 1) {
    return tiny_pdf::build(std::vector<tiny_pdf::Page>(static_cast<size_t>(pages), tiny_pdf::Page{""}));
}

corvane::PreviewImage render(const std::vector<uint8_t>& pdf, int page = 0) {
    corvane::PreviewImage img;
    std::string error;
    EXPECT_TRUE(corvane::RenderPdfPagePreview(corvane::PdfiumSource{true, nullptr, &pdf}, page, 1.0f,
                                              nullptr, img, &error, false))
        << error;
    return img;
}

// The coordinates must lie inside the image, as they are turned into an offset without a check.
std::array<int, 4> pixel(const corvane::PreviewImage& img, int x, int y) {
    const uint8_t* p = img.pixels.data() + static_cast<size_t>(y) * img.stride + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

const std::array<int, 4> kRed = {255, 0, 0, 255};
const std::array<int, 4> kWhite = {255, 255, 255, 255};

// Counting on a reopened document shows how many pages the saved bytes hold, not what the editing
// object believes.
int page_count(const std::vector<uint8_t>& pdf) {
    PyPdfiumEditorDoc doc(pdf);
    return FPDF_GetPageCount(doc.handle());
}

// Only these two exception types are turned into text; others pass through and fail the calling
// test. The marker for a call that did not throw differs from the expected messages, so a missing
// error shows up as a readable mismatch.
std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    } catch (const corvane::PageIndexError& e) {
        return e.what();
    }
    return "(no error)";
}

std::string temp_dir() {
    char dir[] = "/tmp/corvane_editor_XXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    return dir;
}

// PDFium gives every save a fresh second /ID string, so saves are compared with the trailer's
// /ID array blanked out.
std::string without_id(const std::vector<uint8_t>& pdf) {
    std::string text(pdf.begin(), pdf.end());
    // The search runs from the end so that the last trailer is the one found. Bytes without such
    // an array are returned unchanged.
    const size_t at = text.rfind("/ID[");
    if (at == std::string::npos) return text;
    const size_t end = text.find(']', at);
    return text.substr(0, at) + "/ID[]" + text.substr(end + 1);
}

// A file that cannot be opened gives an empty vector rather than an error.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::vector<std::string> dir_entries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        // Only the two standard entries are skipped. Other dot files are listed, so a leftover
        // hidden temporary file would make a comparison fail. The order is whatever readdir gives,
        // which does not matter when one name is expected.
        if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    return names;
}

TEST(PdfiumEditorDoc, ConstructorsAndTheirErrors) {
    PyPdfiumEditorDoc empty;
    EXPECT_EQ(FPDF_GetPageCount(empty.handle()), 0);
    const auto saved = empty.save();
    // This must be an ASSERT, because the next line reads the first five bytes.
    ASSERT_GT(saved.size(), 8u);
    EXPECT_EQ(std::string(saved.begin(), saved.begin() + 5), "%PDF-");

    EXPECT_EQ(error_of([] { PyPdfiumEditorDoc d(std::vector<uint8_t>{'n', 'o'}); }),
              "FPDF_LoadMemDocument64 failed");
    EXPECT_EQ(error_of([] { PyPdfiumEditorDoc d(std::string("/nonexistent/x.pdf")); }),
              "FPDF_LoadDocument failed");
}

TEST(PdfiumEditorDoc, ClosedDocumentsRefuseWork) {
    PyPdfiumEditorDoc doc(blank_letter_pdf());
    PyPdfiumEditorDoc other(blank_letter_pdf());
    doc.close();
    doc.close();  // harmless
    // The rectangle and the one-pixel buffer are valid, so the closed document is the only reason
    // left for these calls to fail.
    const std::array<float, 4> rect = {0, 0, 10, 10};
    const uint8_t px[4] = {0, 0, 0, 0};
    EXPECT_EQ(error_of([&] { doc.save(); }), "Invalid document");
    EXPECT_EQ(error_of([&] { doc.save_to_file("/tmp/never_written.pdf"); }), "Invalid document");
    EXPECT_EQ(error_of([&] { doc.clean_contents(0); }), "Invalid document");
    EXPECT_EQ(error_of([&] { doc.insert_image_rgba(0, 1, 1, px, 4, rect); }), "Invalid document");
    EXPECT_EQ(error_of([&] { doc.import_pages(other, ""); }), "Invalid document");
    // A closed document is refused in either role, as the target and as the source.
    EXPECT_EQ(error_of([&] { other.import_pages(doc, ""); }), "Invalid document");
    EXPECT_EQ(error_of([&] { doc.show_pdf_page(0, other, 0, rect, false); }), "Invalid document");
    EXPECT_EQ(error_of([&] { other.show_pdf_page(0, doc, 0, rect, false); }), "Invalid document");
}

TEST(PdfiumEditorDoc, ImportPagesGoInFront) {
    const auto red = tiny_pdf::build(tiny_pdf::Page{"1 0 0 rg 0 0 612 792 re f"});
    PyPdfiumEditorDoc doc(blank_letter_pdf(2));
    PyPdfiumEditorDoc source(red);
    // An empty range means all pages. They go before the existing ones, so page 0 is red and the
    // blank pages move back by one.
    doc.import_pages(source, "");
    const auto saved = doc.save();
    EXPECT_EQ(page_count(saved), 3);
    EXPECT_EQ(pixel(render(saved, 0), 300, 300), kRed);
    EXPECT_EQ(pixel(render(saved, 1), 300, 300), kWhite);

    PyPdfiumEditorDoc three(blank_letter_pdf(3));
    PyPdfiumEditorDoc fresh;
    // Ranges count from 1, so 2-3 takes the last two of three pages, and page 7 does not exist and
    // makes the import fail.
    fresh.import_pages(three, "2-3");
    EXPECT_EQ(page_count(fresh.save()), 2);
    EXPECT_EQ(error_of([&] { fresh.import_pages(three, "7"); }), "FPDF_ImportPages failed");
}

TEST(PdfiumEditorDoc, CleanContentsEmptiesOnePage) {
    const auto red = tiny_pdf::build(tiny_pdf::Page{"1 0 0 rg 0 0 612 792 re f"});
    PyPdfiumEditorDoc doc(red);
    for (int page : {5, -1}) EXPECT_EQ(error_of([&] { doc.clean_contents(page); }), "page_index out of range");
    EXPECT_EQ(pixel(render(doc.save()), 300, 300), kRed);  // nothing changed
    doc.clean_contents(0);
    // The page itself stays in the document and renders as blank paper; only its content is gone.
    EXPECT_EQ(pixel(render(doc.save()), 300, 300), kWhite);
}

TEST(PdfiumEditorDoc, InsertImageFillsTheRectangle) {
    PyPdfiumEditorDoc doc(blank_letter_pdf());
    // Four by two pixels have the same 2:1 shape as the 200 x 100 point rectangle, so the image is
    // enlarged without distortion.
    const int w = 4, h = 2;
    std::vector<uint8_t> rgba;
    for (int i = 0; i < w * h; ++i) rgba.insert(rgba.end(), {255, 0, 0, 255});
    // PDF user space: x 100..300, y 600..700, i.e. 92..192 from the top.
    doc.insert_image_rgba(0, w, h, rgba.data(), rgba.size(), {100, 600, 300, 700});
    const auto img = render(doc.save());
    EXPECT_EQ(pixel(img, 200, 142), kRed);
    // Five pixels in from the top left corner shows that the image reaches the edges. The two
    // white samples lie just left of the rectangle and just below its last row at 192.
    EXPECT_EQ(pixel(img, 105, 97), kRed);
    EXPECT_EQ(pixel(img, 90, 142), kWhite);
    EXPECT_EQ(pixel(img, 200, 200), kWhite);
}

TEST(PdfiumEditorDoc, InsertImageChecksTheBufferFirst) {
    PyPdfiumEditorDoc doc(blank_letter_pdf());
    const auto before = doc.save();
    // 3 * 3 * 4 - 1 = 35 bytes, one less than the image needs.
    std::vector<uint8_t> short_buffer(3 * 3 * 4 - 1, 255);
    EXPECT_EQ(error_of([&] {
                  doc.insert_image_rgba(0, 3, 3, short_buffer.data(), short_buffer.size(),
                                        {0, 0, 10, 10});
              }),
              "RGBA buffer too small");
    // Dimensions whose byte count needs 64 bits are refused without allocating a bitmap.
    EXPECT_EQ(error_of([&] {
                  // INT_MAX * INT_MAX * 4 is 2^64 - 2^34 + 4. Computed in 32 bits it would wrap to
                  // 4, and the 35-byte buffer would then look large enough.
                  doc.insert_image_rgba(0, INT_MAX, INT_MAX, short_buffer.data(),
                                        short_buffer.size(), {0, 0, 10, 10});
              }),
              "RGBA buffer too small");
    EXPECT_EQ(without_id(doc.save()), without_id(before));
    EXPECT_EQ(error_of([&] {
                  // Four bytes are enough for one pixel, so the buffer check passes and the page
                  // index is what gets refused.
                  doc.insert_image_rgba(3, 1, 1, short_buffer.data(), 4, {0, 0, 10, 10});
              }),
              "page_index out of range");
    // A 0 x 0 image needs zero bytes, so even a null buffer passes the size check and the failure
    // comes from creating the bitmap.
    EXPECT_EQ(error_of([&] { doc.insert_image_rgba(0, 0, 0, nullptr, 0, {0, 0, 10, 10}); }),
              "Failed to create bitmap");
}

TEST(PdfiumEditorDoc, SaveToFileWritesTheSameBytesThroughATemporaryFile) {
    const std::string dir = temp_dir();
    const std::string target = dir + "/out.pdf";
    PyPdfiumEditorDoc doc(blank_letter_pdf());
    doc.save_to_file(target);
    EXPECT_EQ(without_id(read_file(target)), without_id(doc.save()));
    // A single entry proves that no temporary file is left beside the target.
    EXPECT_EQ(dir_entries(dir), std::vector<std::string>{"out.pdf"});

    // Replacing keeps the permission bits of the existing target.
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    doc.save_to_file(target);
    struct stat st{};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // The mask removes the file type bits that st_mode also holds, leaving only the permission
    // bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(dir_entries(dir), std::vector<std::string>{"out.pdf"});

    // Saving through a symbolic link replaces the file it points to and keeps the link.
    const std::string link = dir + "/link.pdf";
    // A relative link is resolved from the directory that holds it, so this points at the target
    // whatever the working directory is.
    ASSERT_EQ(symlink("out.pdf", link.c_str()), 0);
    PyPdfiumEditorDoc other(blank_letter_pdf(2));
    other.save_to_file(link);
    struct stat lst{};
    // lstat describes the link itself, whereas stat would follow it and could not tell whether the
    // link had been replaced by a plain file.
    ASSERT_EQ(lstat(link.c_str(), &lst), 0);
    EXPECT_TRUE(S_ISLNK(lst.st_mode));
    EXPECT_EQ(page_count(read_file(target)), 2);
    std::remove(link.c_str());

    // A missing parent directory, a directory as target and an empty path all give the same
    // message.
    EXPECT_EQ(error_of([&] { doc.save_to_file(dir + "/missing/out.pdf"); }),
              "Cannot open file for writing");
    EXPECT_EQ(error_of([&] { doc.save_to_file(dir); }), "Cannot open file for writing");
    EXPECT_EQ(error_of([&] { doc.save_to_file(""); }), "Cannot open file for writing");
    std::remove(target.c_str());
    rmdir(dir.c_str());
}

TEST(PdfiumEditorDoc, SaveToFileReportsAFailedWriteAndKeepsTheTarget) {
    const std::string dir = temp_dir();
    const std::string target = dir + "/out.pdf";
    {
        std::ofstream f(target);
        f << "old";
    }
    PyPdfiumEditorDoc doc(blank_letter_pdf());
    // A file-size limit below the document's size makes the write itself fail.
    struct rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // By default this signal ends the process. Ignoring it makes the oversized write return an
    // error instead, which is the case being tested.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    // Only the soft limit is lowered. The hard limit stays as copied, so the old value can be
    // restored without special rights.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string error = error_of([&] { doc.save_to_file(target); });
    // The limit and the signal handler apply to the whole process, so both are put back before any
    // check runs.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    // Only the start of the message is compared, since the text after it describes the cause.
    EXPECT_EQ(error.rfind("Failed to write file: ", 0), 0u) << error;
    const auto kept = read_file(target);
    // The old content survives because the failed bytes never reached the target, and the listing
    // below shows that the partial file is gone too.
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "old");
    EXPECT_EQ(dir_entries(dir), std::vector<std::string>{"out.pdf"});
    // The expected message is the one for opening, not the one for writing, so the device is
    // refused before any data is sent to it. The check is skipped where the device is absent or
    // not writable.
    if (access("/dev/full", W_OK) == 0) {
        EXPECT_EQ(error_of([&] { doc.save_to_file("/dev/full"); }), "Cannot open file for writing");
    }
    std::remove(target.c_str());
    rmdir(dir.c_str());
}

// A source page 200 x 100 points whose left half is red.
std::vector<uint8_t> half_red_source(int rotate = 0, const std::string& box = "0 0 200 100",
                                     const std::string& content = "1 0 0 rg 0 0 100 100 re f") {
    tiny_pdf::Page page{content};
    page.media_box = box;
    page.rotate = rotate;
    return tiny_pdf::build(page);
}

// Mean absolute difference of the window of `img` at (x, y) against all of `ref`.
double window_difference(const corvane::PreviewImage& img, int x, int y,
                         const corvane::PreviewImage& ref) {
    double sum = 0;
    for (int r = 0; r < ref.height; ++r) {
        for (int c = 0; c < ref.width; ++c) {
            const auto a = pixel(img, x + c, y + r);
            const auto b = pixel(ref, c, r);
            // Only the colour channels count, which is why the sum is divided by three values per
            // pixel. The result runs from 0 for equal windows to 255, and the window must fit
            // inside img.
            for (int k = 0; k < 3; ++k) sum += std::abs(a[k] - b[k]);
        }
    }
    return sum / (ref.width * ref.height * 3.0);
}

TEST(PdfiumEditorDoc, ShowPdfPageDrawsTheSourcePageIntoTheRectangle) {
    // The source rendered on its own is the reference, so PDFium decides how each rotation looks;
    // at 90 and 270 degrees the displayed page is 100 x 200. The red half alone looks the same
    // when flipped from top to bottom, so two cases add a blue mark in a corner. The last box does
    // not start at the origin, which catches a forgotten offset.
    struct Case {
        int rotate;
        std::string box;
        std::string content;
    } cases[] = {
        {0, "0 0 200 100", "1 0 0 rg 0 0 100 100 re f"},
        {90, "0 0 200 100", "1 0 0 rg 0 0 100 100 re f"},
        {180, "0 0 200 100", "1 0 0 rg 0 0 100 100 re f 0 0 1 rg 150 0 50 20 re f"},
        {270, "50 20 250 120", "1 0 0 rg 50 20 100 100 re f 0 0 1 rg 200 20 50 20 re f"},
    };
    for (const Case& c : cases) {
        const auto source_pdf = half_red_source(c.rotate, c.box, c.content);
        const auto expected = render(source_pdf);  // the page as displayed
        PyPdfiumEditorDoc source(source_pdf);
        PyPdfiumEditorDoc doc(blank_letter_pdf());
        // Same size as displayed, lower-left corner at (50, 60) in PDF space.
        const float w = static_cast<float>(expected.width), h = static_cast<float>(expected.height);
        doc.show_pdf_page(0, source, 0, {50, 60, 50 + w, 60 + h}, false);
        const auto img = render(doc.save());
        // The top of the drawn page is at PDF y 60 + height, so for a height of 100 the window
        // starts at row 792 - 60 - 100 = 632. A mean difference below 2 of 255 tolerates small
        // deviations along edges.
        EXPECT_LT(window_difference(img, 50, 792 - 60 - expected.height, expected), 2.0)
            << "rotate " << c.rotate;
        EXPECT_EQ(pixel(img, 40, 792 - 70), kWhite);
    }
}

TEST(PdfiumEditorDoc, ShowPdfPageStretchesOrKeepsProportion) {
    const auto source_pdf = half_red_source(0, "0 0 200 100", "1 0 0 rg 0 0 200 100 re f");
    PyPdfiumEditorDoc source(source_pdf);
    // Rectangle x 100..300, y 100..500: 200 x 400 points.
    PyPdfiumEditorDoc stretched(blank_letter_pdf());
    stretched.show_pdf_page(0, source, 0, {100, 100, 300, 500}, false);
    auto img = render(stretched.save());
    // These samples lie ten points inside the bottom and the top of the rectangle, so both are red
    // only if the 100-point page was stretched to 400.
    EXPECT_EQ(pixel(img, 200, 792 - 110), kRed);
    EXPECT_EQ(pixel(img, 200, 792 - 490), kRed);

    // Keeping proportion: 200 x 100 centred, so PDF y 250..350.
    PyPdfiumEditorDoc kept(blank_letter_pdf());
    // The width allows a factor of 200 / 200 = 1 and the height 400 / 100 = 4. The smaller factor
    // wins, so the page keeps its size and leaves 150 points free above and below.
    kept.show_pdf_page(0, source, 0, {300, 500, 100, 100}, true);  // corners in any order
    img = render(kept.save());
    EXPECT_EQ(pixel(img, 200, 792 - 300), kRed);
    EXPECT_EQ(pixel(img, 200, 792 - 255), kRed);
    EXPECT_EQ(pixel(img, 200, 792 - 245), kWhite);
    EXPECT_EQ(pixel(img, 200, 792 - 355), kWhite);
    EXPECT_EQ(pixel(img, 105, 792 - 300), kRed);
}

TEST(PdfiumEditorDoc, ShowPdfPageFromItsOwnDocument) {
    PyPdfiumEditorDoc doc(tiny_pdf::build(
        std::vector<tiny_pdf::Page>{tiny_pdf::Page{""}, tiny_pdf::Page{"1 0 0 rg 0 0 612 792 re f"}}));
    // The rectangle is the lower left quarter of the page, half its width and half its height.
    // Sample (100, 700) is PDF y 92 and lies inside it, while (400, 300) lies outside in both
    // directions.
    doc.show_pdf_page(0, doc, 1, {0, 0, 306, 396}, true);
    const auto saved = doc.save();
    const auto img = render(saved, 0);
    EXPECT_EQ(pixel(img, 100, 700), kRed);
    EXPECT_EQ(pixel(img, 400, 300), kWhite);
    // The page that served as the source is still red across its full size.
    EXPECT_EQ(pixel(render(saved, 1), 400, 300), kRed);
}

TEST(PdfiumEditorDoc, ShowPdfPageRefusesBadArguments) {
    PyPdfiumEditorDoc doc(blank_letter_pdf());
    PyPdfiumEditorDoc source(blank_letter_pdf());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto before = doc.save();
    EXPECT_EQ(error_of([&] { doc.show_pdf_page(1, source, 0, {0, 0, 10, 10}, false); }),
              "page_index out of range");
    EXPECT_EQ(error_of([&] { doc.show_pdf_page(-1, source, 0, {0, 0, 10, 10}, false); }),
              "page_index out of range");
    EXPECT_EQ(error_of([&] { doc.show_pdf_page(0, source, 1, {0, 0, 10, 10}, false); }),
              "source page index out of range");
    // NaN needs its own check, because comparisons with it are false and a test for width <= 0
    // would let it through.
    EXPECT_EQ(error_of([&] { doc.show_pdf_page(0, source, 0, {0, 0, nan, 10}, false); }),
              "rect values must be finite");
    EXPECT_EQ(error_of([&] { doc.show_pdf_page(0, source, 0, {5, 0, 5, 10}, false); }),
              "rect must have a positive width and height");
    // None of the refused calls may leave a trace, so the document still saves to the same bytes
    // apart from the ID.
    EXPECT_EQ(without_id(doc.save()), without_id(before));
}

}  // namespace
