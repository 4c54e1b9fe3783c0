/*
 * Builds small PDFs in memory and runs page redaction on them, from zone conversion through
 * single-page rewriting to concurrent jobs whose results are saved and reopened. The builder
 * places known glyphs at known positions, so each zone can be aimed at one letter and the
 * rewritten operators compared as text. Job results carry page contents and form streams
 * separately, and both go to the incremental save together. The tests share only constants and
 * helper functions; each opens its own document.
 */
#include <atomic>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <stdexcept>

#include <gtest/gtest.h>

#include "document/cor_pdf_document.h"
#include "editing/redact/redact_page.h"

using namespace corvane;

namespace {

// Pages showing "Hello" at 12 pt from (100, 700) in a font whose glyphs are all half an em wide.
// With `shared_form`, every page paints instead one form (object 3 + 2 pages + 1) that shows it.
std::vector<uint8_t> hello_pdf(int pages, const std::string& media = "0 0 612 792", int rotate = 0,
                               bool shared_form = false) {
    // Push order fixes the object numbers, since the entry at index i is written as object i + 1.
    // Catalog, page tree and font take 1 to 3, then each page is followed by its content stream.
    // With two pages, the pages are 4 and 6, their contents 5 and 7, and a shared form 8.
    // Inserting an object earlier breaks the references built from these formulas.
    std::vector<std::string> objects;
    std::string kids;
    for (int i = 0; i < pages; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    // A width of 500 is half an em, so at 12 pt each glyph advances 6 pt and the "e" of "Hello"
    // starts at 106.
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 126 /Widths [" +
                      [] { std::string w; for (int i = 32; i <= 126; ++i) w += "500 "; return w; }() + "] >>");
    const std::string text = "BT /F1 12 Tf 100 700 Td (Hello) Tj ET";
    const std::string content = shared_form ? "/Fm0 Do" : text;
    const std::string form_ref = std::to_string(4 + 2 * pages) + " 0 R";
    const std::string xobjects = shared_form ? " /XObject << /Fm0 " + form_ref + " >>" : "";
    for (int i = 0; i < pages; ++i) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [" + media + "] /Rotate " + std::to_string(rotate) +
                          " /Resources << /Font << /F1 3 0 R >>" + xobjects + " >> /Contents " +
                          std::to_string(5 + 2 * i) + " 0 R >>");
        // /Length counts only the content bytes, not the line break before endstream.
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    if (shared_form) {
        // The form names the font in its own resources, so its text does not depend on those of
        // the page painting it.
        objects.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                          "/Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
    }
    std::string out = "%PDF-1.7\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended, so it points at the first digit of "N
        // 0 obj", counted from the start of the header.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = out.size();
    // The count is one more than the objects written because entry 0 heads the free list.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        // A classic cross-reference entry is exactly 20 bytes: ten digits, a space, five digits, a
        // space, the letter, then a space and a newline. Readers may seek by that size, so the
        // trailing space matters.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return std::vector<uint8_t>(out.begin(), out.end());
}

std::string text_of(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// The second glyph, 106..112 x 697.6..709.6 in user space, as a top-down zone on a 792-high page.
const CorRedactZone_TopDown kSecondGlyph{108, 792 - 705, 110, 792 - 700};

}  // namespace

// Without a usable matrix the media box gives the conversion: for zone {1, 2, 3, 4}, x0 is 10 + 1
// = 11, y0 is 220 - 4 = 216 and y1 is 220 - 2 = 218. Swapped corners come out in the same order.
TEST(RedactPage, ZonesIntoUserSpace) {
    CorExtract::PageGeometry g;
    g.media = {10, 20, 110, 220};
    auto flipped = zones_to_user_space(g, {{1, 2, 3, 4}, {3, 4, 1, 2}}, nullptr);
    ASSERT_EQ(flipped.size(), 2u);
    for (const auto& r : flipped) {
        EXPECT_FLOAT_EQ(r.x0, 11);
        EXPECT_FLOAT_EQ(r.y0, 216);
        EXPECT_FLOAT_EQ(r.x1, 13);
        EXPECT_FLOAT_EQ(r.y1, 218);
    }
    // This matrix has determinant zero and cannot be inverted, so the result must match the media
    // box conversion.
    const float singular[6] = {0, 0, 0, 0, 5, 5};
    EXPECT_FLOAT_EQ(zones_to_user_space(g, {{1, 2, 3, 4}}, singular)[0].y1, 218);
    // Rotated by 90 degrees: top-down (x, y) is user (y, x) on a page whose matrix is [0 1 1 0 0 0].
    const float rotated[6] = {0, 1, 1, 0, 0, 0};
    // With an invertible matrix the media box origin is not added: x starts at 2, not 12.
    auto r = zones_to_user_space(g, {{1, 2, 3, 4}}, rotated)[0];
    EXPECT_FLOAT_EQ(r.x0, 2);
    EXPECT_FLOAT_EQ(r.y0, 1);
    EXPECT_FLOAT_EQ(r.x1, 4);
    EXPECT_FLOAT_EQ(r.y1, 3);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A zone that is not finite is refused, never dropped: dropping it would redact nothing.
    for (CorRedactZone_TopDown z : {CorRedactZone_TopDown{nan, 0, 1, 1}, CorRedactZone_TopDown{0, 0, inf, 1},
                                    CorRedactZone_TopDown{-inf, -inf, inf, inf}})
        EXPECT_THROW(check_zones_finite(3, {{1, 2, 3, 4}, z}), std::invalid_argument);
    EXPECT_NO_THROW(check_zones_finite(3, {{1, 2, 3, 4}}));
}

TEST(RedactPage, RewritesThePageWithTheFontWidths) {
    auto doc = CorExtract::CorPdfDocument::open_from_memory(hello_pdf(1));
    RewrittenForms forms;
    auto out = CorvanE_RedactPage(*doc, 0, {kSecondGlyph}, forms, nullptr);
    // Hex 48 is the kept "H" and 6C6C6F the kept "llo". The -500 moves the pen right by 0.5 * 12 =
    // 6 pt, the advance of the removed "e", so the rest stays in place.
    EXPECT_EQ(text_of(out), "BT\n /F1 12 Tf\n 100 700 Td\n[<48> -500 <6C6C6F>] TJ\nET\n");
    EXPECT_TRUE(CorvanE_RedactPage(*doc, 5, {kSecondGlyph}, forms, nullptr).empty());
    EXPECT_TRUE(forms.streams.empty());
}

TEST(RedactPage, ThreadCount) {
    // With 0 as second argument the limit is four threads; in these cases the job count caps the
    // result, down to none for no jobs.
    EXPECT_EQ(redact_thread_count(100, 0), 4u);
    EXPECT_EQ(redact_thread_count(2, 0), 2u);
    EXPECT_EQ(redact_thread_count(100, 16), 16u);
    EXPECT_EQ(redact_thread_count(0, 16), 0u);
}

TEST(RedactPageJobs, ConcurrentJobsFillEveryPage) {
    const int pages = 64;
    auto doc = CorExtract::CorPdfDocument::open_from_memory(hello_pdf(pages));
    std::vector<RedactPageJob> jobs;
    for (int p = 0; p < pages; ++p) jobs.push_back({p, {kSecondGlyph}, std::nullopt});
    jobs.push_back({pages + 3, {kSecondGlyph}, std::nullopt});  // outside the document: empty content
    RedactResults results = run_redact_jobs(*doc, jobs);
    // Contents are keyed by page index, not by position: the 65 entries are 0 to 63 and 67. The
    // size is checked before the lookups below.
    ASSERT_EQ(results.page_contents.size(), static_cast<size_t>(pages + 1));
    for (int p = 0; p < pages; ++p) {
        EXPECT_NE(text_of(results.page_contents[p]).find("[<48> -500 <6C6C6F>] TJ"), std::string::npos) << p;
    }
    EXPECT_TRUE(results.page_contents[pages + 3].empty());
    std::vector<uint8_t> saved = doc->save_multiple_pages_content_incremental_to_bytes(results.page_contents, results.forms.streams);
    ASSERT_FALSE(saved.empty());
    auto reopened = CorExtract::CorPdfDocument::open_from_memory(saved);
    EXPECT_EQ(reopened->count_pages(), pages);
    // The input shows its text as (Hello), so this hex string can only come from the rewritten
    // content.
    EXPECT_NE(text_of(reopened->get_page_content(pages - 1)).find("<6C6C6F>"), std::string::npos);
}

TEST(RedactPageJobs, NoJobsStartNoThreads) {
    auto doc = CorExtract::CorPdfDocument::open_from_memory(hello_pdf(1));
    RedactResults results = run_redact_jobs(*doc, {});
    EXPECT_TRUE(results.page_contents.empty());
    // With nothing to write, the save returns no bytes rather than a copy of the input.
    EXPECT_TRUE(doc->save_multiple_pages_content_incremental_to_bytes(results.page_contents, results.forms.streams).empty());
}

TEST(RedactPageJobs, ConcurrentPagesSharingAFormAddUpTheirRemovals) {
    // Page p removes glyph p % 5 of the one form every page paints; together they remove all five.
    const int pages = 20;
    // Thread interleaving varies from run to run, so a lost removal might show in only some
    // rounds. Each round opens a fresh document.
    for (int round = 0; round < 5; ++round) {
        auto doc = CorExtract::CorPdfDocument::open_from_memory(hello_pdf(pages, "0 0 612 792", 0, true));
        std::vector<RedactPageJob> jobs;
        for (int p = 0; p < pages; ++p) {
            // Page 6 gives 6 % 5 = 1 and x = 108, inside the second glyph's 106 to 112. Each glyph
            // is targeted by four of the twenty pages.
            float x = 100 + 6.0f * (p % 5) + 2;
            jobs.push_back({p, {CorRedactZone_TopDown{x, 792 - 705, x + 2, 792 - 700}}, std::nullopt});
        }
        RedactResults results = run_redact_jobs(*doc, jobs);
        const int form = 4 + 2 * pages;
        ASSERT_EQ(results.forms.streams.count(form), 1u);
        std::string stored = text_of(results.forms.streams[form]);
        // Kept glyphs are written as hex strings opening with "<", so a stream without that
        // character holds only adjustments. If one page's result overwrote another's, some glyphs
        // would remain.
        EXPECT_EQ(stored.find('<'), std::string::npos) << stored;  // no kept glyph bytes left
        EXPECT_EQ(text_of(results.page_contents[0]), " /Fm0 Do\n");
    }
}
