// Building the font maps of many pages on several threads in any order gives the maps of a
// sequential build, forms included.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <thread>

#include "font_maps_fixture.h"
#include "fonts/font_value_cache.h"
#include "font_maps_snapshot.h"

using namespace CorExtract;
using namespace font_maps_test;

namespace {

// 24 pages; each names four of eight fonts under changing names, and every third page's form
// resources name two more fonts that no page names.
std::string many_page_pdf() {
    // Keyed by object number: 1 to 3 are the document skeleton, 10 to 17 the page fonts, 18 and 19
    // the fonts found just in the form resources, 30 to 34 the parts fonts refer to, 40 the form's
    // font resources, and 100 onwards the pages.
    std::map<int, std::string> objects;
    const int pages = 24;
    std::string kids;
    for (int p = 0; p < pages; ++p) kids += std::to_string(100 + p) + " 0 R ";
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    objects[3] = stream_body("BT ET");
    const std::string ttf = read_fixture("font_maps_abc.ttf");
    objects[10] = "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Test /FirstChar 65 /LastChar 67 /Widths [510 0 0] "
                  "/FontDescriptor 30 0 R /Encoding /WinAnsiEncoding >>";
    objects[11] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Oblique >>";
    objects[12] = "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold /Encoding << /Differences [65 /alpha /beta] >> >>";
    objects[13] = "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>";
    objects[14] = "<< /Type /Font /Subtype /Type1 /BaseFont /CMSY10 >>";
    objects[15] = "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 -200 1000 800] "
                  "/FirstChar 65 /LastChar 66 /Widths [500 600] /ToUnicode 32 0 R >>";
    objects[16] = "<< /Type /Font /Subtype /Type0 /BaseFont /KozMin /Encoding /Identity-V /DescendantFonts [33 0 R] >>";
    objects[17] = "<< /Type /Font /Subtype /Type0 /BaseFont /Embedded /Encoding /Identity-H /DescendantFonts [34 0 R] >>";
    objects[18] = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>";
    // Shares descendant 33 with font 16 under another encoding, so two fonts read the same /W and
    // /W2 arrays.
    objects[19] = "<< /Type /Font /Subtype /Type0 /BaseFont /Gothic /Encoding /UniJIS-UCS2-H /DescendantFonts [33 0 R] >>";
    objects[30] = "<< /Type /FontDescriptor /Ascent 0 /FontFile2 31 0 R /MissingWidth 250 >>";
    objects[31] = stream_body(ttf);
    objects[32] = stream_body("begincmap 1 beginbfchar <41> <FFFD> endbfchar endcmap");
    objects[33] = "<< /Subtype /CIDFontType0 /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) >> "
                  "/W [1 [500 600] 10 20 300] /W2 [1 [-1000 500 880] 5 10 -1000 500 880] /DW 1000 >>";
    // Uses descriptor 30 as the simple font 10 does, so a composite and a simple font read one
    // embedded program.
    objects[34] = "<< /Subtype /CIDFontType2 /CIDToGIDMap /Identity /FontDescriptor 30 0 R >>";
    // /F0 is font 16, which pages use as well. A form built at the same time as a page can thus
    // want the same value as that page.
    objects[40] = "<< /Font << /X 18 0 R /Y 19 0 R /F0 16 0 R >> >>";
    for (int p = 0; p < pages; ++p) {
        std::string fonts;
        for (int k = 0; k < 4; ++k) {
            // Since 5 and 8 have no common factor, the four steps of k give four different fonts.
            // Page 0 gets offsets 0, 5, 2, 7, that is fonts 10, 15, 12 and 17; page 1 gets 13, 10,
            // 15 and 12.
            int font = 10 + (p * 3 + k * 5) % 8;
            // The last digit is k, which keeps names distinct within a page. The first digit
            // shifts with the page, so a name can mean different fonts: F00 is font 10 on page 0
            // and font 17 on page 5. A cache keyed by name would mix them up.
            fonts += "/F" + std::to_string((p + k) % 5) + std::to_string(k) + " " + std::to_string(font) + " 0 R ";
        }
        objects[100 + p] = "<< /Type /Page /Parent 2 0 R /Resources << /Font << " + fonts + ">> >> /Contents 3 0 R >>";
    }
    return classic_pdf(objects);
}

// Receives the six maps that one build for a resource dictionary fills, so that a whole form
// result can be stored and compared later.
struct FormMaps {
    PageFontUnicodeMap unicode;
    PageFontWidthMap widths;
    PageFontCodeBytesMap code_bytes;
    PageFontCodeSpaceMap codespaces;
    PageFontMatrixMap matrices;
    PageFontVerticalMetricsMap metrics;
};

// The caller holds the document's cache_mutex across both the object read and the build, while the
// page path, page_font_maps, is called without a lock.
void build_form(CorPdfDocument& doc, FormMaps& f) {
    std::lock_guard<std::recursive_mutex> lock(doc.cache_mutex);
    build_font_maps_for_resources(doc, doc.read_obj(40).dict, f.unicode, f.widths, f.code_bytes, f.codespaces,
                                  f.matrices, f.metrics);
}

TEST(FontMapsThreads, RandomOrderOnEightThreadsMatchesSequential) {
    const std::string pdf = many_page_pdf();
    // The reference results come from a document of their own, filled by one thread in page order.
    // Its caches are not shared with the documents under test.
    auto sequential = corvane_test::open_text(pdf);
    const int pages = sequential->count_pages();
    ASSERT_EQ(pages, 24);
    std::vector<PageFontMaps> want;
    for (int p = 0; p < pages; ++p) want.push_back(page_font_maps(*sequential, p));
    FormMaps form_want;
    build_form(*sequential, form_want);

    for (int round = 0; round < 3; ++round) {
        // A newly opened document in each round starts with empty caches, so the threads really
        // compete to build the fonts.
        auto doc = corvane_test::open_text(pdf);
        // Work items: every page, plus the form (-1) several times.
        std::vector<int> order;
        for (int p = 0; p < pages; ++p) order.push_back(p);
        for (int k = 0; k < 4; ++k) order.push_back(-1);
        // Seeds 1234 to 1236 give each round its own order, and the same order on each run with
        // the same library, so a failure can be repeated as far as thread timing allows.
        std::shuffle(order.begin(), order.end(), std::mt19937(1234 + round));
        // Both result vectors get their full size before the threads start. Each work item then
        // writes to an element of its own, so the results need no lock; growing a vector inside
        // the threads would break that.
        std::vector<PageFontMaps> got(pages);
        std::vector<FormMaps> forms(order.size());
        std::atomic<size_t> next{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&] {
                // fetch_add hands each index to exactly one thread. A thread ends when it draws an
                // index past the last item.
                for (size_t i; (i = next.fetch_add(1)) < order.size();) {
                    // Form results are stored by work-item index, because the four form items all
                    // carry -1 and would otherwise write to one slot.
                    if (order[i] < 0) build_form(*doc, forms[i]);
                    else got[order[i]] = page_font_maps(*doc, order[i]);
                }
            });
        }
        // All threads must have ended before the results and the document's caches are read
        // without a lock.
        for (auto& th : threads) th.join();
        for (int p = 0; p < pages; ++p) EXPECT_EQ(got[p], want[p]) << "round " << round << " page " << p;
        for (size_t i = 0; i < order.size(); ++i) {
            if (order[i] >= 0) continue;
            // Here the maps hold shared pointers into two different documents, so a plain
            // comparison would compare addresses. deref compares the contents.
            EXPECT_EQ(deref(forms[i].unicode), deref(form_want.unicode));
            EXPECT_EQ(deref(forms[i].widths), deref(form_want.widths));
            EXPECT_EQ(forms[i].code_bytes, form_want.code_bytes);
            EXPECT_EQ(deref(forms[i].codespaces), deref(form_want.codespaces));
            EXPECT_EQ(forms[i].matrices, form_want.matrices);
            EXPECT_EQ(forms[i].metrics, form_want.metrics);
        }
        // One build per font object: eight page fonts and the two form-only fonts.
        EXPECT_EQ(doc->font_unicode_cache.size(), 10u);
        EXPECT_EQ(doc->font_width_cache.size(), 10u);
    }
}

// The same on real documents: a large CJK document and a large TeX document of the corpus.
TEST(FontMapsThreads, CorpusDocumentsOnEightThreadsMatchSequential) {
    for (const char* file : {"pdflib__linearized_with_object_streams.pdf", "pysamples__GeoTopo-komprimiert.pdf"}) {
        const std::string path = corpus_dir() + "/pdfs/" + file;
        auto sequential = CorPdfDocument::open(path);
        // The skip leaves the whole test, so when the first document is missing the second is not
        // tried.
        if (!sequential || sequential->count_pages() == 0) GTEST_SKIP() << "corpus not present";
        const int pages = sequential->count_pages();
        std::vector<PageFontMaps> want;
        for (int p = 0; p < pages; ++p) want.push_back(page_font_maps(*sequential, p));

        // Opened a second time so that nothing built for the reference is already cached.
        auto doc = CorPdfDocument::open(path);
        std::vector<int> order(pages);
        for (int p = 0; p < pages; ++p) order[p] = p;
        // The fixed seed keeps the page order the same from run to run.
        std::shuffle(order.begin(), order.end(), std::mt19937(99));
        std::vector<PageFontMaps> got(pages);
        std::atomic<size_t> next{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&] {
                for (size_t i; (i = next.fetch_add(1)) < order.size();) got[order[i]] = page_font_maps(*doc, order[i]);
            });
        for (auto& th : threads) th.join();
        for (int p = 0; p < pages; ++p) EXPECT_EQ(got[p], want[p]) << file << " page " << p;
    }
}

}  // namespace

// A page is ready when no other thread builds a value of its fonts: the values nobody builds are
// built meanwhile, and the one being built elsewhere makes the page not ready until it ends.
TEST(FontMapsThreads, PageReadyOnlyWhenNoOtherThreadBuildsOneOfItsFonts) {
    // Two plain fonts, so that one can be held back while the other stays free to build.
    auto doc = one_page_doc("<< /F1 10 0 R /F2 11 0 R >>",
                            {{10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                             {11, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"}});
    // The key combines the kind of value with the object number: just the width of font 11 is
    // marked as being built, not its other values.
    const uint64_t busy = font_build_key(FontValueKind::Width, 11);
    {
        // font_builds is guarded by font_cache_mutex. The lock is dropped before the build call,
        // which needs the same caches, while the claim itself stays in place.
        std::lock_guard<std::mutex> lock(doc->font_cache_mutex);
        ASSERT_TRUE(doc->font_builds.try_claim(busy));
    }
    // Runs the build on a separate thread, so that the claim made by the test's own thread is seen
    // there as another thread's. The join comes before the return, so reading ready is not a race.
    auto ready_elsewhere = [&] {
        bool ready = true;
        std::thread([&] { ready = build_page_font_values(*doc, 0); }).join();
        return ready;
    };
    // The call has to return false and not wait: the claim is released further down, so waiting
    // here would hang the test.
    EXPECT_FALSE(ready_elsewhere());
    {
        std::lock_guard<std::mutex> lock(doc->font_cache_mutex);
        EXPECT_EQ(doc->font_width_cache.count(10), 1u);  // built meanwhile
        EXPECT_EQ(doc->font_width_cache.count(11), 0u);
        // Ends the claim without storing a width, as a build that produced nothing would. The
        // value is then free for the next caller.
        doc->font_builds.finish(busy);
    }
    // Nothing is claimed now, so this call builds the missing width itself and can report the page
    // ready.
    EXPECT_TRUE(ready_elsewhere());
    std::lock_guard<std::mutex> lock(doc->font_cache_mutex);
    EXPECT_EQ(doc->font_width_cache.count(11), 1u);
}
