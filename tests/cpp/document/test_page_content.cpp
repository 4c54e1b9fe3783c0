#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

#include <cstdlib>

#include "pdf_fixture.h"

using namespace CorExtract;
using namespace corvane_test;

namespace {

std::string content_of(CorPdfDocument& doc, int i) {
    auto v = doc.get_page_content(i);
    return std::string(v.begin(), v.end());
}

std::string flate_stream(const std::string& data) {
    uLongf n = compressBound(data.size());
    std::string out(n, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(data.data()), data.size());
    out.resize(n);
    return stream_body(out, "/Filter /FlateDecode");
}

}  // namespace

TEST(PageContent, ContentsForms) {
    auto doc = open_text(classic_pdf({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 19 0 R] >>"},
        {3, "<< /Type /Page /Contents 10 0 R >>"},
        {4, "<< /Type /Page /Contents [10 0 R 11 0 R 12 0 R 10 0 R] >>"},
        {5, "<< /Type /Page /Contents 13 0 R >>"},
        {6, "<< /Type /Page /Contents [10 0 R 14 0 R 12 0 R] >>"},
        {7, "<< /Type /Page >>"},
        {8, "<< /Type /Page /Contents 15 0 R >>"},
        {10, flate_stream("A")},
        {11, stream_body("B")},
        {12, stream_body("C", "/Filter /DCTDecode")},
        {13, "[11 0 R 10 0 R]"},
        {14, "[11 0 R 13 0 R]"},
        {15, "[15 0 R 16 0 R]"},
        {16, "<< /Length 0 >>\nstream\nendstream"},
        {17, stream_body(std::string(CorPdfDocument::kStoredExtentRead + 1000, 'x'))},
        {19, "<< /Type /Page /Contents 17 0 R >>"},
        // A stream whose dictionary holds a list of references is still the page's one stream.
        {9, "<< /Type /Page /Contents 18 0 R >>"},
        {18, stream_body("D", "/Extra [11 0 R]")},
    }));
    ASSERT_EQ(doc->count_pages(), 8);
    EXPECT_EQ(content_of(*doc, 0), "A\n");
    EXPECT_EQ(content_of(*doc, 1), "A\nB\nC\n");           // duplicates once, raw bytes for DCT
    EXPECT_EQ(content_of(*doc, 2), "B\nA\n");              // reference to an array object
    EXPECT_EQ(content_of(*doc, 3), "A\nB\nC\n");           // nested array in place, each once
    EXPECT_EQ(content_of(*doc, 4), "");                    // no /Contents
    EXPECT_EQ(content_of(*doc, 5), "");                    // cycle and an empty stream
    EXPECT_EQ(content_of(*doc, -1), "");
    EXPECT_EQ(content_of(*doc, 6), "D\n");
    EXPECT_EQ(content_of(*doc, 8), "");

    // The stored sizes count the same streams, each once, before decoding ("B" and "C" 1 byte).
    const size_t a = doc->page_content_stored_size(0);
    EXPECT_GT(a, 1u);  // "A" as compressed
    const std::vector<std::pair<int, size_t>> sizes = {{0, a}, {1, a + 2}, {2, a + 1}, {3, a + 2}, {4, 0},
                                                       {5, 0},  {6, 1},     {8, 0},     {-1, 0}};
    for (const auto& [page, size] : sizes) EXPECT_EQ(doc->page_content_stored_size(page), size) << page;

    // A big stream counts its extent in the file, unread: its bytes are read with its page.
    const size_t big = CorPdfDocument::kStoredExtentRead + 1000;
    EXPECT_EQ(doc->object_cache.count(17), 0u);
    const size_t extent = doc->page_content_stored_size(7);
    EXPECT_GE(extent, big);
    EXPECT_LT(extent, big + 100);  // its dictionary and keywords, up to the next object
    EXPECT_EQ(doc->object_cache.count(17), 0u);
    EXPECT_EQ(content_of(*doc, 7), std::string(big, 'x') + "\n");
}

TEST(PageContent, ContentsReadAsAFileWrittenAnewStatesThem) {
    // A file written anew writes null for an object stream: the page reads as it will then, not
    // the stream's packed objects (here an unclosed string that would swallow the rest). A
    // dictionary (stream data after a damaged keyword, say) lists no streams, whatever
    // references follow it: the rewrite keeps the dictionary alone.
    auto doc = open_text(classic_pdf({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>"},
        {3, "<< /Type /Page /Contents [4 0 R 5 0 R] >>"},
        {4, stream_body("5 0 (", "/Type /ObjStm /N 1 /First 4")},
        {5, stream_body("BT (Shown) Tj ET")},
        {6, "<< /Type /Page /Contents [7 0 R] >>"},
        {7, "<< /Length 9 >>\nstr-am [5 0 R]"},
    }));
    EXPECT_EQ(content_of(*doc, 0), "BT (Shown) Tj ET\n");
    EXPECT_EQ(content_of(*doc, 1), "");
}

TEST(PageContent, FallbackPages) {
    auto doc = open_text(classic_pdf({{1, "(no catalog)"},
                                      {2, stream_body("BT /F1 1 Tf (x) Tj ET")},
                                      {3, stream_body("BT ET")},
                                      {4, stream_body(std::string(5000, ' ') + "BT /F1 1 Tf (x) Tj ET")},
                                      {5, flate_stream("BT (y) Tj ET")}}));
    ASSERT_EQ(doc->count_pages(), 2);
    EXPECT_EQ(doc->fallback_page_ids, (std::vector<int>{2, 5}));
    EXPECT_EQ(content_of(*doc, 1), "BT (y) Tj ET");  // no LF after a fallback page
    PageGeometry g = doc->get_page_geometry(0);
    EXPECT_EQ(g.media.x1, 595.0f);
    EXPECT_EQ(g.rotate, 0);
}

// A file without its page tree has its streams looked at on several threads: the pages are the
// text streams in the order of their numbers, as when they were read in turn (run under
// ThreadSanitizer too).
TEST(PageContent, FallbackPagesReadInParallelKeepTheirOrder) {
    std::map<int, std::string> objects{{1, "(no catalog)"}};
    std::vector<int> expected;
    for (int num = 2; num < 300; ++num) {
        switch (num % 5) {
            case 0:
                objects[num] = flate_stream("BT /F1 1 Tf (" + std::to_string(num) + ") Tj ET");
                expected.push_back(num);
                break;
            case 1:
                objects[num] = stream_body("BT /F1 1 Tf (x) Tj ET");
                expected.push_back(num);
                break;
            case 2:
                objects[num] = stream_body(std::string(3000, 'q'), "/Filter /FlateDecode");  // not Flate data
                break;
            case 3:
                objects[num] = "<< /Type /Font >>";
                break;
            default:
                objects[num] = flate_stream(std::string(20000, ' ') + "BT ET");
                break;
        }
    }
    for (int round = 0; round < 3; ++round) {
        auto doc = open_text(classic_pdf(objects));
        EXPECT_EQ(doc->fallback_page_ids, expected) << "round " << round;
    }
}

TEST(PageContent, GeometryInheritance) {
    auto doc = open_text(classic_pdf({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R 8 0 R] /MediaBox [0 0 612 792] /Rotate 90 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /Rotate 0 >>"},
        {4, "<< /Type /Page /Parent 2 0 R /MediaBox 9 0 R /CropBox [10 10 200 200] >>"},
        {5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612] >>"},
        {6, "<< /Type /Page /Parent 6 0 R /mediabox [0 0 300 400] /Rotate -90 >>"},
        {7, "<< /Type /Page /Parent 2 0 R /MediaBox [612 792 0 0] >>"},
        {8, "<< /Type /Page /CropBox [10 10 200 200] >>"},
        {9, "[0 0 100 100]"},
    }));
    struct Case {
        int page;
        Rect media, crop;
        int rotate;
    } cases[] = {
        {0, {0, 0, 612, 792}, {0, 0, 612, 792}, 0},
        {1, {0, 0, 100, 100}, {10, 10, 200, 200}, 90},
        {2, {0, 0, 612, 792}, {0, 0, 612, 792}, 90},
        {3, {0, 0, 300, 400}, {0, 0, 300, 400}, -90},
        {4, {0, 0, 612, 792}, {0, 0, 612, 792}, 90},  // corners given upper-right first
        {5, {0, 0, 595, 842}, {10, 10, 200, 200}, 0},
        {-1, {0, 0, 595, 842}, {0, 0, 595, 842}, 0},
        {6, {0, 0, 595, 842}, {0, 0, 595, 842}, 0},
    };
    for (const auto& c : cases) {
        PageGeometry g = doc->get_page_geometry(c.page);
        EXPECT_EQ(std::make_tuple(g.media.x0, g.media.y0, g.media.x1, g.media.y1),
                  std::make_tuple(c.media.x0, c.media.y0, c.media.x1, c.media.y1))
            << c.page;
        EXPECT_EQ(std::make_tuple(g.crop.x0, g.crop.y0, g.crop.x1, g.crop.y1),
                  std::make_tuple(c.crop.x0, c.crop.y0, c.crop.x1, c.crop.y1))
            << c.page;
        EXPECT_EQ(g.rotate, c.rotate) << c.page;
    }
}

TEST(PageTree, WalkAndPageTest) {
    EXPECT_TRUE(CorPdfDocument::is_page_object("<< /Type /Page >>"));
    EXPECT_TRUE(CorPdfDocument::is_page_object("<</Type/Page>>"));
    EXPECT_FALSE(CorPdfDocument::is_page_object("<< /Type /Pages >>"));
    EXPECT_TRUE(CorPdfDocument::is_page_object("<< /Type /PageX >>"));
    EXPECT_FALSE(CorPdfDocument::is_page_object("<< /Page 1 /Type /Font >>"));
    EXPECT_TRUE(CorPdfDocument::is_page_object("<< /Type /Page"));

    auto doc = open_text(classic_pdf({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 2 0 R 4 0 R 3 0 R 9 0 R 7 0 R] >>"},
        {3, "<< /Type /Page /Kids [5 0 R] >>"},
        {4, "<< /Kids [5 0 R 2 0 R] >>"},
        {5, "<< /Type /Page >>"},
        {6, "<< /Foo 1 >>"},
        // A cross-reference stream's dictionary (its last /Type, the one read, says so) that
        // also says /Type /Page: null, as a file written anew states it, not a page.
        {7, "<< /Type /Page /Size 7 /W [1 4 2] /Type /XRef >>"},
    }));
    EXPECT_EQ(doc->page_ids, (std::vector<int>{3, 5}));
}

TEST(Opening, FilesAndRoots) {
    auto missing = CorPdfDocument::open("/nonexistent/corvane/file.pdf");
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(CorPdfDocument::open("/tmp"), nullptr);
    char path[] = "/tmp/corvane_empty_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    auto empty = CorPdfDocument::open(path);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->count_pages(), 0);
    EXPECT_LT(empty->root_id, 1);
    unlink(path);

    // No usable chain and no "trailer": the root comes from the first "/Root" of the input.
    auto doc = open_text("%PDF\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids [3 0 R] >> endobj\n"
                         "3 0 obj << /Type /Page >> endobj\n9 0 obj << /Type /XRef /Root 1 0 R >> endobj\n");
    EXPECT_EQ(doc->root_id, 1);
    EXPECT_EQ(doc->count_pages(), 1);
    // With several trailers, the first "/Root" after the last one wins.
    auto doc2 = open_text("trailer << /Root 5 0 R >>\ntrailer << /Size 3 >> /Root 7 0 R");
    EXPECT_EQ(doc2->root_id, 7);
    auto doc3 = open_text("trailer << /Root 5 0 R >>\ntrailer << /Size 3 >>");
    EXPECT_EQ(doc3->root_id, 5);
    doc3->clear_page_cache();
    EXPECT_EQ(doc3->count_pages(), 0);
}

// NUL, form feed and vertical tab between a key and its value are white space, as for the other
// readers of the file: the content, its length and its filter are read past them. (The page's
// content was not read past NUL, while the writers of an update took the value that follows: the
// words inserted on such a page were not read.)
TEST(PageContent, ValuesArePastWhiteSpaceAfterTheirKeys) {
    const std::string data = "BT /F1 12 Tf (Hi) Tj ET";
    const std::string flate = flate_stream(data);
    const std::string packed = flate.substr(flate.find(">>") + 2);  // "\nstream\n...endstream"
    const size_t packed_length = packed.find("\nendstream") - std::string("\nstream\n").size();
    for (const std::string& g : {std::string(1, '\0'), std::string("\f"), std::string("\v"), std::string("\0\0\t", 3)}) {
        SCOPED_TRACE(testing::PrintToString(g));
        for (const bool array : {false, true}) {
            auto doc = open_text(classic_pdf({
                {1, "<< /Type /Catalog /Pages 2 0 R >>"},
                {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                {3, "<< /Type /Page /Contents" + g + (array ? "[4 0 R]" : "4 0 R") + " >>"},
                {4, "<< /Filter" + g + "/FlateDecode /Length" + g + "5 0 R >>" + packed},
                {5, std::to_string(packed_length)},
            }));
            EXPECT_EQ(content_of(*doc, 0), data + "\n") << array;
        }
    }
}
